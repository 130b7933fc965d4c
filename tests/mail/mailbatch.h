#ifndef MAILBATCH_H
#define MAILBATCH_H

#include "batchrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A batch as the window or `generate` leaves it, made by the tests: a small
// JPEG per person and the Lote.json that describes them, and exports with a
// PDF per person in folders of their own.
namespace MailBatch {

struct Person
{
    QString name;
    QString address;
    // The file the batch gave this person.
    QString file;
    QString course;
};

// A small real JPEG whose bytes differ for every (person, edition) pair.
QByteArray jpeg(int person, int edition);
// A PDF's bytes, different for every (person, edition) pair.
QByteArray pdf(int person, int edition);

// Writes each person's certificate into `folder` and the record beside them;
// people are on rows 2, 3, ... under a header row of "Nombre", "Correo",
// "Curso". An empty record (no certificates) when a file cannot be written.
BatchRecord write(const QString &folder, const QList<Person> &people, int edition);
// Writes a PDF of each certificate into `folder`, adds that export to the
// record and writes the record again. False when a file cannot be written.
bool addPdfExport(BatchRecord &record, const QString &folder, int edition);

} // namespace MailBatch

#endif // MAILBATCH_H
