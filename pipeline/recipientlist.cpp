/*
 * Turns the bytes of a recipient file into lists of fields, and those into printable names or a
 * table model. read() passes the file through decode() and split(); recipientName() then takes one
 * of the resulting lines, buildModel() all of them. No state is kept between calls.
 */
#include "recipientlist.h"

#include <QFile>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringDecoder>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five bytes it
// leaves undefined map to the C1 controls of the same value, as Windows does.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // char may be signed: without the cast 0xF1 could be negative. It stays U+00F1, while 0x80
        // takes the table's first entry, U+20AC.
        const auto byte = static_cast<unsigned char>(c);
        *out++ = (byte >= 0x80 && byte <= 0x9F) ? QChar(cp1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

} // namespace

namespace RecipientList {

QString decode(const QByteArray &bytes)
{
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(body);
}

QList<QStringList> split(const QString &text)
{
    QList<QStringList> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // Taken before a CR is dropped: in "a,b\r\nc" end is 4 and next 5, then end becomes 3 and
        // the line is "a,b".
        const qsizetype next = end + 1;
        if (end > start && text.at(end - 1) == u'\r')
            --end;
        lines.append(QStringView(text).sliced(start, end - start).toString().split(u','));
        start = next;
    }
    return lines;
}

bool read(const QString &fileName, QList<QStringList> &lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = split(decode(file.readAll()));
    return true;
}

QString recipientName(const QStringList &fields)
{
    if (fields.size() < 6)
        return QString();
    QString name = fields.at(5).trimmed();
    if (name.isEmpty())
        name = fields.at(0).trimmed() + u' ' + fields.at(1).trimmed();
    // Two blank fields leave a lone space, which isEmpty() alone would miss.
    if (name.trimmed().isEmpty())
        return QString();
    return name;
}

QStandardItemModel *buildModel(const QList<QStringList> &lines, QObject *parent)
{
    auto *model = new QStandardItemModel(parent);
    if (lines.isEmpty())
        return model;
    model->setHorizontalHeaderLabels(lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QList<QStandardItem *> row;
        row.reserve(lines.at(i).size());
        for (const QString &field : lines.at(i))
            row.append(new QStandardItem(field));
        // The model takes ownership of the items and widens when a row is longer than the header.
        model->appendRow(row);
    }
    return model;
}

} // namespace RecipientList
