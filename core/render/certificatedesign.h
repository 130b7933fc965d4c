#ifndef CERTIFICATEDESIGN_H
#define CERTIFICATEDESIGN_H

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QList>
#include <QRectF>
#include <QString>

// What a certificate prints and where, in fractions of the template's width
// and height so that one design fits the same template at any pixel size.
// An empty design means the name alone, placed by the template.
struct DesignField
{
    // Qr: the certificate's signed code; Code: its short form, printed as a
    // text (CertificatePayload::shortCode).
    enum class Source { Name, Column, Folio, Date, Qr, Code };
    enum class Align { Left, Center, Right };

    Source source = Source::Name;
    // A column by its label in the header line, or else by number counted
    // from 1 (as the column letters count).
    QString columnLabel;
    int columnNumber = 0;
    // x, y, width, height, each 0..1. A QR code is the largest square
    // inside it, centred.
    QRectF box;
    QString font = QStringLiteral("Arial");
    bool bold = true;
    bool italic = false;
    // The largest size, in points at the certificate's dots per inch; the
    // text shrinks below it to fit its box.
    int pointSize = 24;
    // Invalid: black or white, by the template under the box.
    QColor color;
    Align align = Align::Center;
    // 2: a text too wide for the box breaks at a word before it shrinks.
    int lines = 1;

    bool operator==(const DesignField &other) const;
    bool operator!=(const DesignField &other) const { return !(*this == other); }
};

// What a signed code names as the course or event: a fixed text, or a list
// column by label or number (as a field's column). Empty: none.
struct DesignCourse
{
    QString text;
    QString columnLabel;
    int columnNumber = 0;

    bool isColumn() const { return !columnLabel.isEmpty() || columnNumber > 0; }
    bool isEmpty() const { return text.isEmpty() && !isColumn(); }
    bool operator==(const DesignCourse &other) const;
    bool operator!=(const DesignCourse &other) const { return !(*this == other); }
};

struct CertificateDesign
{
    QList<DesignField> fields;
    DesignCourse course;
    // The folio's text: the digits in braces are the running number, as many
    // wide as they are, padded with zeros.
    QString folioPattern = QStringLiteral("{0001}");
    int folioStart = 1;

    bool isEmpty() const { return fields.isEmpty(); }
    // A qr or code field: each certificate must be signed.
    bool isSigned() const;
    bool operator==(const CertificateDesign &other) const;
    bool operator!=(const CertificateDesign &other) const { return !(*this == other); }

    // The folio of the certificate `number` places after the first (0 based).
    QString folio(int number) const;
    static QString folioText(const QString &pattern, qint64 value);
    // "15 de diciembre de 2026".
    static QString dateText(const QDate &date);

    // Why a design file was not taken: the key with the bad value, as a path
    // such as "fields[1].box".
    struct ReadError
    {
        enum class Kind { None, Unreadable, NotJson, BadValue };
        Kind kind = Kind::None;
        QString key;
        // The system's or the parser's own words.
        QString detail;
        bool isError() const { return kind != Kind::None; }
    };

    static CertificateDesign fromJson(const QByteArray &json, ReadError *error);
    QByteArray toJson() const;

    static CertificateDesign read(const QString &fileName, ReadError *error);
    // Through a temporary file beside it; false, with the system's words,
    // when the file could not be written.
    bool write(const QString &fileName, QString *error = nullptr) const;
};

#endif // CERTIFICATEDESIGN_H
