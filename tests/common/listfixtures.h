#ifndef LISTFIXTURES_H
#define LISTFIXTURES_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Lists as people export them, made by the tests: each with the names
// "Automática" must give, in list order.
namespace ListFixtures {

struct Fixture
{
    QString name;
    QByteArray bytes;
    // The names printed under "Automática", with nothing left out.
    QStringList names;
    // Column labels of the name columns chosen ("Nombre completo", or
    // "Nombre" and "Apellidos"); empty where the list has no header.
    QStringList nameLabels;
    // The e-mail column's label, or empty for none.
    QString emailLabel;
    // The table line (counted from 0) of the header, or -1.
    qsizetype headerLine = 0;
    // Repeats joined under "Automática".
    qsizetype repeats = 0;
    // The value rule that leaves rows out: {label, value}; empty for none.
    QString omitLabel;
    QString omitValue;
    // The names once that rule applies.
    QStringList namesAfterOmit;
};

// Google Forms, a Spanish Excel export, a gradebook with the e-mail in F, a
// webinar attendance report, a one-column list, and the seed-shaped list (the
// full name in F, or first and second columns).
QList<Fixture> all();

// A video meeting's attendance report as it is downloaded: UTF-16 with its
// mark, tab-separated, in three sections (a summary, the participants, the
// activity in the meeting). The participants are the organisers' row, seven
// people, a guest marked "(Invitado)", a name with the display name after it
// and a phone's name.
QByteArray meetingReport();

} // namespace ListFixtures

#endif // LISTFIXTURES_H
