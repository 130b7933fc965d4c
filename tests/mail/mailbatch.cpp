/*
 * Builds finished batches for the mail tests without running the real generator. write() saves one
 * small JPEG for each person and then the record with their hashes; addPdfExport() takes that
 * record, saves a PDF beside each certificate's name and writes the record again. The person's
 * position in the list and the edition number decide the bytes, so the same input always describes
 * the same batch.
 */
#include "mailbatch.h"

#include "testfiles.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace MailBatch {

QByteArray jpeg(int person, int edition)
{
    QImage image(24, 16, QImage::Format_RGB32);
    // Person 2 in edition 1 gets hue 58 + 113 = 171, saturation 160 and value 154. The remainders
    // keep saturation and value below 240, inside the range QColor accepts.
    image.fill(QColor::fromHsv((person * 29 + edition * 113) % 360, 120 + edition * 40 % 120,
                               140 + person * 7 % 100));
    // A mark per person, so two of the same colour still differ.
    for (int x = 0; x <= person % 24; ++x)
        image.setPixel(x, 8, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray pdf(int person, int edition)
{
    // QString::arg replaces only %1 and %2, so the other percent signs stay as PDF needs them.
    return QStringLiteral("%PDF-1.4\n%% certificado %1, edición %2\n%%EOF\n")
        .arg(person)
        .arg(edition)
        .toUtf8();
}

BatchRecord write(const QString &folder, const QList<Person> &people, int edition)
{
    BatchRecord record;
    record.folder = QDir(folder).absolutePath();
    record.templateInfo.path = QDir(folder).absoluteFilePath(QStringLiteral("plantilla.png"));
    // No template image is written here; the hash comes from the edition number, so another
    // edition looks like another template.
    record.templateInfo.sha256 = sha256Hex(QByteArray::number(edition));
    record.templateInfo.pixels = QSize(3508, 2481);
    record.templateInfo.paper = QStringLiteral("A4");
    record.templateInfo.dpi = 300;
    // 3508 pixels at 300 dpi are 3508 / 300 × 72, about 842 points.
    record.templateInfo.pagePoints = QSizeF(842, 595);
    record.list.path = QDir(folder).absoluteFilePath(QStringLiteral("lista.csv"));
    record.list.encoding = QStringLiteral("UTF-8");
    record.list.headerRow = 1;
    record.list.labels = {QStringLiteral("Nombre"), QStringLiteral("Correo"),
                          QStringLiteral("Curso")};
    record.nameColumns = {0};
    record.emailColumn = 1;
    record.quality = 50;
    for (int i = 0; i < people.size(); ++i) {
        const Person &p = people.at(i);
        const QByteArray bytes = jpeg(i, edition);
        if (!writeFile(QDir(folder).filePath(p.file), bytes))
            return BatchRecord();
        BatchRecord::Certificate c;
        // The header is row 1, so the first person, at index 0, is on row 2.
        c.row = i + 2;
        c.name = p.name;
        c.address = p.address;
        c.file = p.file;
        c.sha256 = sha256Hex(bytes);
        // Same order as the labels, which nameColumns and emailColumn index.
        c.values = {p.name, p.address, p.course};
        record.certificates << c;
    }
    if (!record.write())
        return BatchRecord();
    return record;
}

bool addPdfExport(BatchRecord &record, const QString &folder, int edition)
{
    if (!QDir().mkpath(folder))
        return false;
    BatchRecord::Export e;
    e.folder = QDir(folder).absolutePath();
    e.time = QDateTime::currentDateTime();
    e.quality = record.quality;
    e.pdfs = true;
    for (int i = 0; i < record.certificates.size(); ++i) {
        const BatchRecord::Certificate &c = record.certificates.at(i);
        // Only the last suffix goes: "a.b.jpg" becomes "a.b.pdf".
        const QString name = QFileInfo(c.file).completeBaseName() + QLatin1String(".pdf");
        if (!writeFile(QDir(folder).filePath(name), pdf(i, edition)))
            return false;
        e.files.append({c.row, QString(), name});
    }
    // Added after every PDF is saved, so a failed write leaves the record as it was.
    record.exports << e;
    return record.write();
}

} // namespace MailBatch
