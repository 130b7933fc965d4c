/*
 * Keeps the record of a batch as JSON: what it was made from, which choices were used, each
 * certificate's file and hash, and the later exports. toJson() and fromJson() mirror each other
 * key by key, with rows and columns counted from 1 in the file and columns from 0 in memory. The
 * reading side runs through one Reader, which keeps the first bad key while reading goes on, so
 * the outcome must be checked at the end. read() and write() add the file handling, and the folder
 * is taken from where the file lies instead of being stored in it. The lookups by row rely on the
 * certificates being sorted by row, which fromJson() sees to.
 */
#include "batchrecord.h"

#include "certificateresult.h"
#include "safesave.h"
#include "sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

// Carries the offset explicitly, because Qt writes a plain local time in ISO form without one. The
// stored text then ends in something like -06:00 and means the same moment on a computer in
// another zone.
QDateTime nowWithOffset()
{
    const QDateTime local = QDateTime::currentDateTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

// An absent text is written as null, which Reader::text() reads back as an empty string.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Columns 0 and 2 are written as [1, 3], as a person counts them; Reader::columns() turns them
// back.
QJsonArray columnsFromOne(const QList<int> &columns)
{
    QJsonArray array;
    for (int column : columns)
        array.append(column + 1);
    return array;
}

QJsonArray texts(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

// Reads values and remembers the first key whose value is of the wrong kind,
// so one bad value names itself instead of yielding a half-read record.
class Reader
{
public:
    // The whole path of the first bad value, such as "certificates[3].row". Empty while everything
    // has read well.
    QString badKey;

    bool ok() const { return badKey.isEmpty(); }

    // Later failures are ignored, since the first one is what gets reported. Nothing is
    // interrupted by a failure: the readers return a harmless value, and the caller has to ask
    // ok() before using the result.
    void fail(const QString &key)
    {
        if (badKey.isEmpty())
            badKey = key;
    }

    // Absent and null both count as no text, unless the value is required. An empty string does
    // satisfy `required`; only the kind of value is checked.
    QString text(const QJsonObject &object, const char *name, const QString &path,
                 bool required = false)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString())
            return value.toString();
        if (required || !(value.isUndefined() || value.isNull()))
            fail(path + QLatin1String(name));
        return QString();
    }

    // An optional number that is absent gives `minimum`, which is 0 unless the caller says
    // otherwise, and so does a bad one after it is noted.
    int integer(const QJsonObject &object, const char *name, const QString &path,
                bool required = false, int minimum = 0)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isDouble()) {
            const double number = value.toDouble();
            // JSON numbers are doubles, so whole numbers are picked out here: 3 passes and 2.5
            // fails. The upper bound keeps the result within an int.
            if (number == double(qint64(number)) && number >= minimum && number <= 1e9)
                return int(number);
        } else if (!required && (value.isUndefined() || value.isNull())) {
            return minimum;
        }
        fail(path + QLatin1String(name));
        return minimum;
    }

    // Absent means false. A number or a text such as "true" is a failure, not a guess.
    bool boolean(const QJsonObject &object, const char *name, const QString &path)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isBool())
            return value.toBool();
        if (!value.isUndefined() && !value.isNull())
            fail(path + QLatin1String(name));
        return false;
    }

    // A missing or bad object comes back empty, so the fields read from it take their defaults and
    // the caller needs no branch of its own.
    QJsonObject object(const QJsonObject &parent, const char *name, const QString &path,
                       bool required = false)
    {
        const QJsonValue value = parent.value(QLatin1String(name));
        if (value.isObject())
            return value.toObject();
        if (required || !(value.isUndefined() || value.isNull()))
            fail(path + QLatin1String(name));
        return QJsonObject();
    }

    QJsonArray array(const QJsonObject &parent, const char *name, const QString &path)
    {
        const QJsonValue value = parent.value(QLatin1String(name));
        if (value.isArray())
            return value.toArray();
        if (!value.isUndefined() && !value.isNull())
            fail(path + QLatin1String(name));
        return QJsonArray();
    }

    // A time that was never set is written as an empty string, so empty reads back as an invalid
    // QDateTime without being a failure. Only text that is there and is not an ISO time fails.
    QDateTime time(const QJsonObject &object, const char *name, const QString &path)
    {
        const QString value = text(object, name, path);
        if (value.isEmpty())
            return QDateTime();
        const QDateTime time = QDateTime::fromString(value, Qt::ISODate);
        if (!time.isValid())
            fail(path + QLatin1String(name));
        return time;
    }

    // Turns [1, 3] back into columns 0 and 2. An entry under 1, with a fraction or of another kind
    // is named by its position, as in "choices.nameColumns[1]", and left out.
    QList<int> columns(const QJsonArray &array, const QString &path)
    {
        QList<int> out;
        for (qsizetype i = 0; i < array.size(); ++i) {
            const double number = array.at(i).toDouble(-1);
            if (!array.at(i).isDouble() || number < 1 || number != double(qint64(number))) {
                fail(QStringLiteral("%1[%2]").arg(path).arg(i));
                continue;
            }
            out << int(number) - 1;
        }
        return out;
    }

    QStringList strings(const QJsonArray &array, const QString &path)
    {
        QStringList out;
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isString())
                fail(QStringLiteral("%1[%2]").arg(path).arg(i));
            out << array.at(i).toString();
        }
        return out;
    }
};

// Builds a prefix such as "certificates[2]." for the fields of one entry. To name the entry
// itself, callers cut the final dot with chopped(1).
QString item(const char *array, qsizetype index)
{
    return QStringLiteral("%1[%2].").arg(QLatin1String(array)).arg(index);
}

// Serves both lists of rows without a certificate. Only the failed ones get a "file" key, and
// "detail" is left out when there is none.
QJsonObject lineObject(const BatchRecord::Line &line, bool failed)
{
    QJsonObject object;
    object.insert(QLatin1String("row"), line.row);
    object.insert(QLatin1String("name"), line.name);
    if (failed)
        object.insert(QLatin1String("file"), line.file);
    object.insert(QLatin1String("reason"), line.reason);
    if (!line.detail.isEmpty())
        object.insert(QLatin1String("detail"), line.detail);
    return object;
}

// The row is the only required field and counts from 1. The other fields read as empty when
// absent, so skipped lines, written without a "file", pass as well.
QList<BatchRecord::Line> readLines(Reader &reader, const QJsonArray &array, const char *name)
{
    QList<BatchRecord::Line> lines;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = item(name, i);
        if (!array.at(i).isObject()) {
            reader.fail(path.chopped(1));
            continue;
        }
        const QJsonObject object = array.at(i).toObject();
        BatchRecord::Line line;
        line.row = reader.integer(object, "row", path, true, 1);
        line.name = reader.text(object, "name", path);
        line.file = reader.text(object, "file", path);
        line.reason = reader.text(object, "reason", path);
        line.detail = reader.text(object, "detail", path);
        lines << line;
    }
    return lines;
}

// `c` is the prefix for key names in errors: "choices." within a record, empty when the choices
// stand alone. An absent key or "auto" leaves the matching header, end or column setting of `out`
// as it came in, so callers pass in a fresh Choices.
void readChoices(Reader &reader, const QJsonObject &chosen, const QString &c,
                 RecipientList::Choices &out)
{
    const QJsonValue header = chosen.value(QLatin1String("header"));
    // A number under 1 matches none of the accepted forms: toString() on a number gives an empty
    // text, so it ends in the last branch and is refused.
    if (header.isDouble() && header.toDouble() >= 1) {
        out.header = RecipientList::Choices::Header::Line;
        // tableLine() undoes the rowOf() applied in choicesToJson(); the two must change together.
        out.headerLine = BatchRecord::tableLine(header.toInt());
    } else if (header.toString() == u"none") {
        out.header = RecipientList::Choices::Header::None;
    } else if (!header.isUndefined() && header.toString() != u"auto") {
        reader.fail(c + QLatin1String("header"));
    }
    // Same forms as the header, without "none": a row number, or "auto" for an end that is found
    // automatically.
    const QJsonValue end = chosen.value(QLatin1String("tableEnd"));
    if (end.isDouble() && end.toDouble() >= 1) {
        out.end = RecipientList::Choices::End::Line;
        out.endLine = BatchRecord::tableLine(end.toInt());
    } else if (!end.isUndefined() && end.toString() != u"auto") {
        reader.fail(c + QLatin1String("tableEnd"));
    }
    const QJsonValue names = chosen.value(QLatin1String("nameColumns"));
    if (names.isArray())
        out.nameColumns = reader.columns(names.toArray(), c + QLatin1String("nameColumns"));
    else if (!names.isUndefined() && names.toString() != u"auto")
        reader.fail(c + QLatin1String("nameColumns"));
    const QJsonValue email = chosen.value(QLatin1String("emailColumn"));
    // Column 3 in the file is column 2 in memory. The words for no column and for automatic stand
    // for special values, so they are not counted from 1.
    if (email.isDouble() && email.toDouble() >= 1)
        out.emailColumn = email.toInt() - 1;
    else if (email.toString() == u"none")
        out.emailColumn = RecipientList::noColumn;
    else if (!email.isUndefined() && email.toString() != u"auto")
        reader.fail(c + QLatin1String("emailColumn"));
    const QJsonArray leftOutRows = reader.array(chosen, "leftOutRows", c);
    for (qsizetype i = 0; i < leftOutRows.size(); ++i) {
        // Each bad entry is named by its position, and the good ones still go in, though the
        // failure makes the callers discard the whole result.
        if (!leftOutRows.at(i).isDouble() || leftOutRows.at(i).toDouble() < 1)
            reader.fail(QStringLiteral("%1leftOutRows[%2]").arg(c).arg(i));
        else
            out.leftOutLines.insert(BatchRecord::tableLine(leftOutRows.at(i).toInt()));
    }
    const QJsonArray rules = reader.array(chosen, "leftOutValues", c);
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const QString path = QStringLiteral("%1leftOutValues[%2].").arg(c).arg(i);
        // An entry that is not an object reads as an empty one, and the required fields below then
        // report it, as in "choices.leftOutValues[0].column".
        const QJsonObject rule = rules.at(i).toObject();
        RecipientList::ValueRule value;
        value.column = reader.integer(rule, "column", path, true, 1) - 1;
        // Must be present but may be empty, so that a rule can leave out the rows with a blank in
        // that column.
        value.value = reader.text(rule, "value", path, true);
        out.leftOutValues << value;
    }
    out.includeRepeats = reader.boolean(chosen, "includeRepeats", c);
    // The key differs from the field it fills; choicesToJson() writes the same name, and records
    // already saved depend on it.
    out.fixCase = reader.boolean(chosen, "fixCapitals", c);
    out.stripParentheses = reader.boolean(chosen, "stripParentheses", c);
}

} // namespace

// Writes the choices as they were made, so "auto" stays "auto" instead of becoming the column it
// led to. readChoices() accepts exactly these forms, and a new value needs a branch in both.
QJsonObject BatchRecord::choicesToJson(const RecipientList::Choices &choices)
{
    QJsonObject chosen;
    switch (choices.header) {
    case RecipientList::Choices::Header::Automatic:
        chosen.insert(QLatin1String("header"), QLatin1String("auto"));
        break;
    case RecipientList::Choices::Header::None:
        chosen.insert(QLatin1String("header"), QLatin1String("none"));
        break;
    case RecipientList::Choices::Header::Line:
        chosen.insert(QLatin1String("header"), rowOf(choices.headerLine));
        break;
    }
    chosen.insert(QLatin1String("tableEnd"), choices.end == RecipientList::Choices::End::Line
                                                 ? QJsonValue(rowOf(choices.endLine))
                                                 : QJsonValue(QLatin1String("auto")));
    // An empty list of name columns stands for the automatic choice, so it is written as a word
    // and not as an empty array.
    chosen.insert(QLatin1String("nameColumns"),
                  choices.nameColumns.isEmpty() ? QJsonValue(QLatin1String("auto"))
                                                : QJsonValue(columnsFromOne(choices.nameColumns)));
    // The two special values are handled before the last branch, where adding 1 would turn them
    // into misleading column numbers.
    if (choices.emailColumn == RecipientList::automaticColumn)
        chosen.insert(QLatin1String("emailColumn"), QLatin1String("auto"));
    else if (choices.emailColumn == RecipientList::noColumn)
        chosen.insert(QLatin1String("emailColumn"), QLatin1String("none"));
    else
        chosen.insert(QLatin1String("emailColumn"), choices.emailColumn + 1);
    // Sorted so that the same choices give the same text, whatever order the container yields its
    // lines in.
    QList<qsizetype> leftOut(choices.leftOutLines.cbegin(), choices.leftOutLines.cend());
    std::sort(leftOut.begin(), leftOut.end());
    QJsonArray leftOutRows;
    for (qsizetype line : std::as_const(leftOut))
        leftOutRows.append(rowOf(line));
    chosen.insert(QLatin1String("leftOutRows"), leftOutRows);
    QJsonArray rules;
    for (const RecipientList::ValueRule &rule : choices.leftOutValues)
        rules.append(QJsonObject{{QLatin1String("column"), rule.column + 1},
                                 {QLatin1String("value"), rule.value}});
    chosen.insert(QLatin1String("leftOutValues"), rules);
    chosen.insert(QLatin1String("includeRepeats"), choices.includeRepeats);
    chosen.insert(QLatin1String("fixCapitals"), choices.fixCase);
    chosen.insert(QLatin1String("stripParentheses"), choices.stripParentheses);
    return chosen;
}

// Reads into a local copy, so `out` keeps what it had when the JSON has a bad value. The caller
// learns only that it failed, not which key was wrong.
bool BatchRecord::choicesFromJson(const QJsonObject &json, RecipientList::Choices &out)
{
    Reader reader;
    RecipientList::Choices choices;
    readChoices(reader, json, QString(), choices);
    if (!reader.ok())
        return false;
    out = choices;
    return true;
}

// Depends on `folder`, which is not part of the JSON: read() sets it, and a record made in memory
// needs it set before write().
QString BatchRecord::filePath() const
{
    return QDir(folder).filePath(QLatin1String(fileName));
}

// Only the file name is recorded, so a batch whose whole folder was moved still finds its
// certificates.
QString BatchRecord::certificatePath(const Certificate &certificate) const
{
    return QDir(folder).absoluteFilePath(certificate.file);
}

// A binary search, so `certificates` must be in order of row; code that fills the list itself has
// to keep that order. With rows 2, 3 and 5, asking for 4 stops at 5 and gives null. When a row
// appears twice, the first entry is returned. The pointer leads into the list and is good only
// until the list changes.
const BatchRecord::Certificate *BatchRecord::certificateAt(int row) const
{
    const auto it = std::lower_bound(
        certificates.cbegin(), certificates.cend(), row,
        [](const Certificate &certificate, int wanted) { return certificate.row < wanted; });
    return it != certificates.cend() && it->row == row ? &*it : nullptr;
}

// Goes from the last export to the first and keeps the first existing PDF found for each row. If
// row 4 was exported twice and the newer file has been deleted, the older one is given; a row with
// no file left is absent from the result.
QHash<int, QString> BatchRecord::latestPdfs() const
{
    QHash<int, QString> pdfs;
    for (auto it = exports.crbegin(); it != exports.crend(); ++it) {
        for (const ExportFile &file : it->files) {
            if (file.pdf.isEmpty() || pdfs.contains(file.row))
                continue;
            const QString path = QDir(it->folder).absoluteFilePath(file.pdf);
            if (QFileInfo(path).isFile())
                pdfs.insert(file.row, path);
        }
    }
    return pdfs;
}

// Empty when the row has no PDF. Every call builds the whole map and looks at the disk, so a loop
// over many rows should take latestPdfs() once instead.
QString BatchRecord::latestPdf(int row) const
{
    return latestPdfs().value(row);
}

// Compares the file's contents with the hash taken for the record, so a file merely touched or
// copied back is still Same. It reads the whole file each time, which adds up over a large batch.
BatchRecord::FileState BatchRecord::state(const Certificate &certificate) const
{
    const QString path = certificatePath(certificate);
    if (!QFileInfo(path).isFile())
        return FileState::Missing;
    return Sha256::ofFile(path) == certificate.sha256 ? FileState::Same : FileState::Changed;
}

// The inverse of fromJson(): a key added here must be read there too. `folder` is left out on
// purpose, as the record is found again by its place on disk.
QByteArray BatchRecord::toJson() const
{
    QJsonObject root;
    root.insert(QLatin1String("version"), formatVersion);
    root.insert(QLatin1String("made"), made.toString(Qt::ISODate));
    root.insert(QLatin1String("updated"), updated.toString(Qt::ISODate));
    root.insert(QLatin1String("date"), printDate.toString(Qt::ISODate));
    root.insert(QLatin1String("cancelled"), cancelled);
    root.insert(QLatin1String("planned"), planned);

    QJsonObject templ;
    templ.insert(QLatin1String("path"), templateInfo.path);
    templ.insert(QLatin1String("sha256"), templateInfo.sha256);
    templ.insert(QLatin1String("width"), templateInfo.pixels.width());
    templ.insert(QLatin1String("height"), templateInfo.pixels.height());
    templ.insert(QLatin1String("paper"), textOrNull(templateInfo.paper));
    templ.insert(QLatin1String("dpi"), templateInfo.dpi);
    // Two numbers, width then height; fromJson() refuses an array of another length unless it is
    // empty.
    templ.insert(QLatin1String("page"),
                 QJsonArray{templateInfo.pagePoints.width(), templateInfo.pagePoints.height()});
    root.insert(QLatin1String("template"), templ);

    QJsonObject listObject;
    listObject.insert(QLatin1String("path"), list.path);
    listObject.insert(QLatin1String("sha256"), list.sha256);
    listObject.insert(QLatin1String("encoding"), list.encoding);
    listObject.insert(QLatin1String("headerRow"), list.headerRow);
    if (!list.sheet.isEmpty())
        listObject.insert(QLatin1String("sheet"), list.sheet);
    listObject.insert(QLatin1String("labels"), texts(list.labels));
    root.insert(QLatin1String("list"), listObject);

    QJsonObject chosen = choicesToJson(choices);
    // Stored beside the choices because "auto" alone does not tell which columns were taken.
    // readChoices() ignores both "used" keys; fromJson() reads them itself.
    chosen.insert(QLatin1String("usedNameColumns"), columnsFromOne(nameColumns));
    chosen.insert(QLatin1String("usedEmailColumn"),
                  emailColumn >= 0 ? QJsonValue(emailColumn + 1) : QJsonValue());
    root.insert(QLatin1String("choices"), chosen);

    // The design has its own JSON format. Its text is parsed again so that it nests as an object
    // instead of a quoted string, and an empty design becomes null.
    root.insert(QLatin1String("design"),
                design.isEmpty() ? QJsonValue()
                                 : QJsonValue(QJsonDocument::fromJson(design.toJson()).object()));
    root.insert(QLatin1String("quality"), quality);

    QJsonArray certificateArray;
    for (const Certificate &c : certificates) {
        QJsonObject object;
        object.insert(QLatin1String("row"), c.row);
        object.insert(QLatin1String("name"), c.name);
        object.insert(QLatin1String("email"), c.address);
        object.insert(QLatin1String("file"), c.file);
        object.insert(QLatin1String("sha256"), c.sha256);
        object.insert(QLatin1String("values"), texts(c.values));
        // Only for a signed design, so other records keep their bytes.
        if (!c.payload.isEmpty()) {
            object.insert(QLatin1String("payload"), c.payload);
            object.insert(QLatin1String("code"), c.code);
        }
        certificateArray.append(object);
    }
    root.insert(QLatin1String("certificates"), certificateArray);
    QJsonArray skippedArray;
    // The flag is what leaves "file" out for skipped rows and puts it in for failed ones.
    for (const Line &line : skipped)
        skippedArray.append(lineObject(line, false));
    root.insert(QLatin1String("skipped"), skippedArray);
    QJsonArray failedArray;
    for (const Line &line : failed)
        failedArray.append(lineObject(line, true));
    root.insert(QLatin1String("failed"), failedArray);

    QJsonArray exportArray;
    for (const Export &e : exports) {
        QJsonObject object;
        object.insert(QLatin1String("folder"), e.folder);
        object.insert(QLatin1String("time"), e.time.toString(Qt::ISODate));
        object.insert(QLatin1String("quality"), e.quality);
        object.insert(QLatin1String("copies"), e.copies);
        object.insert(QLatin1String("pdfs"), e.pdfs);
        // Null tells that this export made no such file, here and for the single files below.
        object.insert(QLatin1String("combinedPdf"), textOrNull(e.combinedPdf));
        object.insert(QLatin1String("zip"), textOrNull(e.zip));
        QJsonArray files;
        for (const ExportFile &file : e.files) {
            QJsonObject entry;
            entry.insert(QLatin1String("row"), file.row);
            entry.insert(QLatin1String("copy"), textOrNull(file.copy));
            entry.insert(QLatin1String("pdf"), textOrNull(file.pdf));
            files.append(entry);
        }
        object.insert(QLatin1String("files"), files);
        exportArray.append(object);
    }
    root.insert(QLatin1String("exports"), exportArray);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Reads the whole record in one pass and returns an empty one on a bad value, with `error` naming
// the first offending key. Unknown keys are ignored. `folder` stays empty, because the text does
// not know where it came from.
BatchRecord BatchRecord::fromJson(const QByteArray &json, ReadError *error)
{
    // Stands in when the caller passed no `error`, so the code below can write to `err` without
    // asking each time.
    ReadError ignored;
    ReadError &err = error ? *error : ignored;
    err = ReadError();
    BatchRecord record;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Well-formed JSON whose top level is an array is refused here too, with a detail of its own
    // since the parser has no complaint to quote.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        err.kind = ReadError::Kind::NotJson;
        err.detail = parseError.error != QJsonParseError::NoError
                         ? parseError.errorString()
                         : QStringLiteral("not a JSON object");
        return record;
    }
    const QJsonObject root = document.object();
    Reader reader;
    // The version is read and judged before anything else. A newer format may have changed other
    // keys, and would otherwise be reported as a bad value instead of as a newer version.
    const int version = reader.integer(root, "version", QString(), true, 1);
    if (!reader.ok()) {
        err.kind = ReadError::Kind::BadValue;
        err.key = reader.badKey;
        return record;
    }
    if (version > formatVersion) {
        err.kind = ReadError::Kind::NewerVersion;
        err.detail = QString::number(version);
        return record;
    }

    record.made = reader.time(root, "made", QString());
    record.updated = reader.time(root, "updated", QString());
    const QString date = reader.text(root, "date", QString());
    // A missing or empty date leaves printDate invalid and is accepted; text that is not an ISO
    // date is an error.
    record.printDate = QDate::fromString(date, Qt::ISODate);
    if (!date.isEmpty() && !record.printDate.isValid())
        reader.fail(QStringLiteral("date"));
    record.cancelled = reader.boolean(root, "cancelled", QString());
    record.planned = reader.integer(root, "planned", QString());

    const QString t = QStringLiteral("template.");
    // The template and the list must be there as objects, though their fields may be missing; the
    // choices further down may be absent altogether.
    const QJsonObject templ = reader.object(root, "template", QString(), true);
    record.templateInfo.path = reader.text(templ, "path", t);
    record.templateInfo.sha256 = reader.text(templ, "sha256", t);
    record.templateInfo.pixels =
        QSize(reader.integer(templ, "width", t), reader.integer(templ, "height", t));
    record.templateInfo.paper = reader.text(templ, "paper", t);
    record.templateInfo.dpi = reader.integer(templ, "dpi", t);
    const QJsonArray page = reader.array(templ, "page", t);
    // Accepts two numbers or nothing. One number, three, or a text among them is a bad
    // "template.page".
    if (page.size() == 2 && page.at(0).isDouble() && page.at(1).isDouble())
        record.templateInfo.pagePoints = QSizeF(page.at(0).toDouble(), page.at(1).toDouble());
    else if (!page.isEmpty())
        reader.fail(t + QLatin1String("page"));

    const QString l = QStringLiteral("list.");
    const QJsonObject listObject = reader.object(root, "list", QString(), true);
    record.list.path = reader.text(listObject, "path", l);
    record.list.sha256 = reader.text(listObject, "sha256", l);
    record.list.encoding = reader.text(listObject, "encoding", l);
    record.list.headerRow = reader.integer(listObject, "headerRow", l);
    record.list.sheet = reader.text(listObject, "sheet", l);
    record.list.labels =
        reader.strings(reader.array(listObject, "labels", l), l + QLatin1String("labels"));

    const QString c = QStringLiteral("choices.");
    const QJsonObject chosen = reader.object(root, "choices", QString());
    readChoices(reader, chosen, c, record.choices);
    record.nameColumns = reader.columns(reader.array(chosen, "usedNameColumns", c),
                                        c + QLatin1String("usedNameColumns"));
    // More lenient than the rest: whatever is not a number, null included, means no address
    // column. A 4 in the file becomes column 3.
    const QJsonValue usedEmail = chosen.value(QLatin1String("usedEmailColumn"));
    record.emailColumn = usedEmail.isDouble() ? usedEmail.toInt() - 1 : -1;

    const QJsonValue designValue = root.value(QLatin1String("design"));
    // CertificateDesign::fromJson() takes text, so the nested object is written out again for it.
    // Its error key gets the "design." prefix to form a path like the others.
    if (designValue.isObject()) {
        CertificateDesign::ReadError designError;
        record.design = CertificateDesign::fromJson(
            QJsonDocument(designValue.toObject()).toJson(QJsonDocument::Compact), &designError);
        if (designError.isError())
            reader.fail(QStringLiteral("design.") + designError.key);
    } else if (!designValue.isUndefined() && !designValue.isNull()) {
        reader.fail(QStringLiteral("design"));
    }
    record.quality = reader.integer(root, "quality", QString());

    const QJsonArray certificateArray = reader.array(root, "certificates", QString());
    record.certificates.reserve(certificateArray.size());
    for (qsizetype i = 0; i < certificateArray.size(); ++i) {
        const QString path = item("certificates", i);
        if (!certificateArray.at(i).isObject()) {
            reader.fail(path.chopped(1));
            continue;
        }
        const QJsonObject object = certificateArray.at(i).toObject();
        Certificate certificate;
        certificate.row = reader.integer(object, "row", path, true, 1);
        certificate.name = reader.text(object, "name", path);
        certificate.address = reader.text(object, "email", path);
        // Required, and it must be a bare name because certificatePath() joins it to the folder.
        // Both kinds of slash are refused on every platform, since a record may be opened on
        // another system than the one it was made on.
        certificate.file = reader.text(object, "file", path, true);
        // A file name that leaves the folder is no certificate of this batch.
        if (certificate.file.contains(u'/') || certificate.file.contains(u'\\') ||
            certificate.file == u".." || certificate.file == u".")
            reader.fail(path + QLatin1String("file"));
        certificate.sha256 = reader.text(object, "sha256", path);
        certificate.values =
            reader.strings(reader.array(object, "values", path), path + QLatin1String("values"));
        certificate.payload = reader.text(object, "payload", path);
        certificate.code = reader.text(object, "code", path);
        record.certificates << certificate;
    }
    // certificateAt() searches by halves and needs this order, which a record edited by hand may
    // not have. A stable sort keeps entries with the same row in the order of the file.
    std::stable_sort(record.certificates.begin(), record.certificates.end(),
                     [](const Certificate &a, const Certificate &b) { return a.row < b.row; });
    record.skipped = readLines(reader, reader.array(root, "skipped", QString()), "skipped");
    record.failed = readLines(reader, reader.array(root, "failed", QString()), "failed");

    const QJsonArray exportArray = reader.array(root, "exports", QString());
    for (qsizetype i = 0; i < exportArray.size(); ++i) {
        const QString path = item("exports", i);
        // An entry that is not an object becomes an empty one here and then fails at "folder",
        // which is required.
        const QJsonObject object = exportArray.at(i).toObject();
        Export e;
        e.folder = reader.text(object, "folder", path, true);
        e.time = reader.time(object, "time", path);
        e.quality = reader.integer(object, "quality", path);
        e.copies = reader.boolean(object, "copies", path);
        e.pdfs = reader.boolean(object, "pdfs", path);
        e.combinedPdf = reader.text(object, "combinedPdf", path);
        e.zip = reader.text(object, "zip", path);
        const QJsonArray files = reader.array(object, "files", path);
        for (qsizetype f = 0; f < files.size(); ++f) {
            // Gives paths two levels deep, such as "exports[0].files[2].pdf".
            const QString filePath = QStringLiteral("%1files[%2].").arg(path).arg(f);
            const QJsonObject entry = files.at(f).toObject();
            ExportFile file;
            file.row = reader.integer(entry, "row", filePath, true, 1);
            file.copy = reader.text(entry, "copy", filePath);
            file.pdf = reader.text(entry, "pdf", filePath);
            // The same rule as for certificates, because latestPdfs() joins the PDF's name to the
            // export's folder. An empty name passes: it means that kind of file was not made.
            for (const QString &name : {file.copy, file.pdf}) {
                if (name.contains(u'/') || name.contains(u'\\') || name == u".." || name == u".")
                    reader.fail(filePath +
                                (name == file.copy ? QLatin1String("copy") : QLatin1String("pdf")));
            }
            e.files << file;
        }
        record.exports << e;
    }

    // The one place where the failures noted along the way take effect. A half-read record is
    // dropped here, so a caller gets either a complete record or an empty one.
    if (!reader.ok()) {
        err.kind = ReadError::Kind::BadValue;
        err.key = reader.badKey;
        return BatchRecord();
    }
    return record;
}

// Takes either the batch's folder or the record file itself. On any error the record returned is
// empty and `error` tells whether the file was missing, could not be opened or did not read well.
BatchRecord BatchRecord::read(const QString &path, ReadError *error)
{
    ReadError ignored;
    ReadError &err = error ? *error : ignored;
    err = ReadError();
    const QFileInfo info(path);
    const QString file =
        info.isDir() ? QDir(path).filePath(QLatin1String(fileName)) : info.absoluteFilePath();
    QFile in(file);
    // Asked before opening so that a missing file and one that cannot be opened are told apart; a
    // folder at that path counts as missing.
    if (!QFileInfo(file).isFile()) {
        err.kind = ReadError::Kind::Missing;
        err.detail = QDir::toNativeSeparators(file);
        return BatchRecord();
    }
    if (!in.open(QIODevice::ReadOnly)) {
        err.kind = ReadError::Kind::Unreadable;
        err.detail = in.errorString();
        return BatchRecord();
    }
    BatchRecord record = fromJson(in.readAll(), &err);
    if (err.isError())
        return BatchRecord();
    // Set from where the file was found, so the paths built from the record follow a batch that
    // was moved.
    record.folder = QFileInfo(file).absolutePath();
    return record;
}

// Changes the record itself as well as the file: `updated` is set on every call, and `made` only
// the first time, so rewriting a batch keeps the moment it was made. The times must be set before
// toJson() runs, or the file would carry the old ones.
bool BatchRecord::write(QString *error)
{
    updated = nowWithOffset();
    if (!made.isValid())
        made = updated;
    CertificateResult result;
    SafeSave::write(filePath(), toJson(), result);
    if (result.status == CertificateResult::Status::Written)
        return true;
    // The detail from the save is preferred as the more exact; when there is none, the general
    // words for the reason are given.
    if (error)
        *error =
            result.detail.isEmpty() ? CertificateResult::reasonWords(result.reason) : result.detail;
    return false;
}
