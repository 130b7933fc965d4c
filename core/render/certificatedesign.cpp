/*
 * Turns a certificate design into JSON and back, and makes the folio and date texts. fromJson()
 * checks the version, then the fields, the folio and the course, and stops at the first bad value;
 * refuse() then reports the path of its key and hands back a default design, so a half-read one
 * never gets out. Optional keys that are absent keep the defaults of the structs. toJson() writes
 * the same key and value names that the reading helpers compare with, so both sides have to change
 * together. read() and write() wrap the two with file access.
 */
#include "certificatedesign.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// fromJson() accepts exactly this number, so raising it alone would refuse every design saved
// before.
constexpr int formatVersion = 1;
constexpr int largestPointSize = 1000;
// Rounding in a file written elsewhere may put a box edge a hair past 1.
constexpr double edgeSlack = 1e-6;

// Group 1 holds the digits and the whole match includes the braces; folioText() needs both. The
// expression is compiled once, on first use.
const QRegularExpression &folioDigits()
{
    static const QRegularExpression digits(QStringLiteral("\\{(\\d+)\\}"));
    return digits;
}

// These strings are stored in files, so changing one makes saved designs unreadable. toJson()
// writes a column as an object and does not ask for its name here; readField() refuses the plain
// string "column".
QString sourceName(DesignField::Source source)
{
    switch (source) {
    case DesignField::Source::Name:
        return QStringLiteral("name");
    case DesignField::Source::Column:
        return QStringLiteral("column");
    case DesignField::Source::Folio:
        return QStringLiteral("folio");
    case DesignField::Source::Date:
        return QStringLiteral("date");
    case DesignField::Source::Qr:
        return QStringLiteral("qr");
    case DesignField::Source::Code:
        return QStringLiteral("code");
    }
    return QString();
}

// readField() compares with these same three words.
QString alignName(DesignField::Align align)
{
    switch (align) {
    case DesignField::Align::Left:
        return QStringLiteral("left");
    case DesignField::Align::Center:
        return QStringLiteral("center");
    case DesignField::Align::Right:
        return QStringLiteral("right");
    }
    return QString();
}

bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // JSON has one number type, so 3.0 passes as 3 while 3.5 fails, and so does "3" in quotes. The
    // bound keeps the value within an int, which makes the callers' casts exact.
    return std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e9;
}

// Reads one field; the name of the bad key, or empty.
QString readField(const QJsonObject &object, DesignField &field)
{
    // A string names one of the fixed sources, while an object points to a column. A missing key
    // is neither and is refused.
    const QJsonValue source = object.value(QStringLiteral("source"));
    if (source.isString()) {
        const QString name = source.toString();
        if (name == QLatin1String("name"))
            field.source = DesignField::Source::Name;
        else if (name == QLatin1String("folio"))
            field.source = DesignField::Source::Folio;
        else if (name == QLatin1String("date"))
            field.source = DesignField::Source::Date;
        else if (name == QLatin1String("qr"))
            field.source = DesignField::Source::Qr;
        else if (name == QLatin1String("code"))
            field.source = DesignField::Source::Code;
        else
            return QStringLiteral("source");
    } else if (source.isObject()) {
        // The JSON type decides between label and number: "3" in quotes is a label, a bare 3 is
        // the third column. trimmed() only tests for a blank label; the label itself is kept with
        // its spaces.
        const QJsonValue column = source.toObject().value(QStringLiteral("column"));
        field.source = DesignField::Source::Column;
        if (column.isString() && !column.toString().trimmed().isEmpty())
            field.columnLabel = column.toString();
        else if (isWholeNumber(column) && column.toDouble() >= 1)
            field.columnNumber = int(column.toDouble());
        else
            return QStringLiteral("source.column");
    } else {
        return QStringLiteral("source");
    }

    // Four fractions from 0 to 1 in the order x, y, width, height. The box is required, as it has
    // no default to fall back on.
    const QJsonValue boxValue = object.value(QStringLiteral("box"));
    const QJsonArray box = boxValue.toArray();
    if (!boxValue.isArray() || box.size() != 4)
        return QStringLiteral("box");
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        // The negated range test also refuses a NaN, which would slip through if written as two
        // comparisons for being outside.
        const double number = box.at(i).toDouble(-1);
        if (!box.at(i).isDouble() || !(number >= 0 && number <= 1))
            return QStringLiteral("box");
        numbers[i] = number;
    }
    // A box without width or height is refused, as is one that passes the far edge by more than
    // the slack.
    if (numbers[2] <= 0 || numbers[3] <= 0 || numbers[0] + numbers[2] > 1 + edgeSlack ||
        numbers[1] + numbers[3] > 1 + edgeSlack)
        return QStringLiteral("box");
    // Whatever the slack let through is cut off here: x 0.7 with width 0.3000005 passes the test
    // and is stored with width 0.3.
    field.box = QRectF(numbers[0], numbers[1], std::min(numbers[2], 1 - numbers[0]),
                       std::min(numbers[3], 1 - numbers[1]));

    // From here on the keys are optional: an absent one leaves the default, a present one with a
    // wrong value is an error. The font is not looked up, so a name unknown to this system still
    // reads.
    if (object.contains(QStringLiteral("font"))) {
        const QJsonValue font = object.value(QStringLiteral("font"));
        if (!font.isString() || font.toString().trimmed().isEmpty())
            return QStringLiteral("font");
        field.font = font.toString();
    }
    // Pairs each key with the member it sets, so both flags share one check and the returned key
    // is the one at fault. Only true and false are taken, not 0 or 1.
    for (const auto &[key, flag] : {std::pair{QStringLiteral("bold"), &field.bold},
                                    {QStringLiteral("italic"), &field.italic}}) {
        if (!object.contains(key))
            continue;
        if (!object.value(key).isBool())
            return key;
        *flag = object.value(key).toBool();
    }
    if (object.contains(QStringLiteral("pointSize"))) {
        const QJsonValue size = object.value(QStringLiteral("pointSize"));
        // The type is checked first, so a string or a fraction never reaches the range test of 1
        // to 1000.
        if (!isWholeNumber(size) || size.toDouble() < 1 || size.toDouble() > largestPointSize)
            return QStringLiteral("pointSize");
        field.pointSize = int(size.toDouble());
    }
    if (object.contains(QStringLiteral("color"))) {
        // A value that is not a string reads as empty here, matches neither form and is reported.
        // An invalid QColor stands for "auto", and toJson() turns it back into that word; short
        // forms such as "#fff" are refused.
        const QString color = object.value(QStringLiteral("color")).toString();
        static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        if (color == QLatin1String("auto"))
            field.color = QColor();
        else if (hex.match(color).hasMatch())
            field.color = QColor(color);
        else
            return QStringLiteral("color");
    }
    if (object.contains(QStringLiteral("align"))) {
        // As with the color, a value of another type becomes an empty string and ends up refused.
        const QString align = object.value(QStringLiteral("align")).toString();
        if (align == QLatin1String("left"))
            field.align = DesignField::Align::Left;
        else if (align == QLatin1String("center"))
            field.align = DesignField::Align::Center;
        else if (align == QLatin1String("right"))
            field.align = DesignField::Align::Right;
        else
            return QStringLiteral("align");
    }
    if (object.contains(QStringLiteral("lines"))) {
        const QJsonValue lines = object.value(QStringLiteral("lines"));
        // Only 1 and 2 are accepted; a 0 or a 3 is an error and is not moved to the nearest
        // allowed value.
        if (!isWholeNumber(lines) || (lines.toDouble() != 1 && lines.toDouble() != 2))
            return QStringLiteral("lines");
        field.lines = int(lines.toDouble());
    }
    return QString();
}

// Reads the course; the name of the bad key, or empty.
QString readCourse(const QJsonValue &value, DesignCourse &course)
{
    // The two contains() calls are equal when both keys are there or neither is, and both cases
    // are refused. A design without a course leaves the whole key out; an empty object is an
    // error.
    const QJsonObject object = value.toObject();
    if (!value.isObject() ||
        object.contains(QStringLiteral("text")) == object.contains(QStringLiteral("column")))
        return QStringLiteral("course");
    if (object.contains(QStringLiteral("text"))) {
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!text.isString() || text.toString().trimmed().isEmpty())
            return QStringLiteral("course.text");
        course.text = text.toString();
        return QString();
    }
    // The same rule as for a field's column: a label when it is a string, a number from 1
    // otherwise.
    const QJsonValue column = object.value(QStringLiteral("column"));
    if (column.isString() && !column.toString().trimmed().isEmpty())
        course.columnLabel = column.toString();
    else if (isWholeNumber(column) && column.toDouble() >= 1)
        course.columnNumber = int(column.toDouble());
    else
        return QStringLiteral("course.column");
    return QString();
}

CertificateDesign refuse(CertificateDesign::ReadError *error,
                         CertificateDesign::ReadError::Kind kind, const QString &key,
                         const QString &detail = QString())
{
    // The caller may pass no error. The returned default design then looks the same as an empty
    // one that was read, so only ReadError can tell a refusal.
    if (error)
        *error = {kind, key, detail};
    return CertificateDesign();
}

} // namespace

// A new member has to be added here too, or designs that differ only in it compare as equal.
// QRectF compares its numbers with a tolerance, so tiny rounding in a box is no difference.
bool DesignField::operator==(const DesignField &other) const
{
    return source == other.source && columnLabel == other.columnLabel &&
           columnNumber == other.columnNumber && box == other.box && font == other.font &&
           bold == other.bold && italic == other.italic && pointSize == other.pointSize &&
           color == other.color && align == other.align && lines == other.lines;
}

bool DesignCourse::operator==(const DesignCourse &other) const
{
    return text == other.text && columnLabel == other.columnLabel &&
           columnNumber == other.columnNumber;
}

bool CertificateDesign::operator==(const CertificateDesign &other) const
{
    // The order of the fields counts: the same fields in another order make a different design.
    return fields == other.fields && course == other.course && folioPattern == other.folioPattern &&
           folioStart == other.folioStart;
}

bool CertificateDesign::isSigned() const
{
    // One QR or code field is enough; a design without fields is not signed.
    return std::any_of(fields.cbegin(), fields.cend(), [](const DesignField &field) {
        return field.source == DesignField::Source::Qr || field.source == DesignField::Source::Code;
    });
}

QString CertificateDesign::folioText(const QString &pattern, qint64 value)
{
    // Without digits in braces the number goes at the end: "A-" with 7 gives "A-7", and an empty
    // pattern gives the bare number.
    const QRegularExpressionMatch match = folioDigits().match(pattern);
    if (!match.hasMatch())
        return pattern + QString::number(value);
    // Only the count of digits matters, not their value: "CERT-{0001}" with 25 gives "CERT-0025".
    // A longer number is not cut, so 12345 gives "CERT-12345".
    const int width = int(match.capturedLength(1));
    QString text = pattern;
    // Replaces the first group in braces and leaves later ones as text. arg() works on its own
    // "%1", so a percent sign in the pattern is left alone.
    text.replace(match.capturedStart(0), match.capturedLength(0),
                 QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')));
    return text;
}

QString CertificateDesign::folio(int number) const
{
    // Added in 64 bits, so a start near the top of int does not overflow. A start of 100 with
    // number 5 gives folio 105.
    return folioText(folioPattern, qint64(folioStart) + number);
}

QString CertificateDesign::dateText(const QDate &date)
{
    // The locale is fixed, so the text does not follow the system's language. The quoted 'de' is
    // literal: 5 March 2024 gives "5 de marzo de 2024".
    return QLocale(QLocale::Spanish, QLocale::Mexico)
        .toString(date, QStringLiteral("d 'de' MMMM 'de' yyyy"));
}

CertificateDesign CertificateDesign::fromJson(const QByteArray &json, ReadError *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Sound JSON whose top level is an array is refused as well, but the parser has no words for
    // it, so the detail stays empty.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse(error, ReadError::Kind::NotJson, QString(),
                      parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QString());
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A missing version is not a number and fails the first test.
    if (!isWholeNumber(version) || int(version.toDouble()) != formatVersion)
        return refuse(error, ReadError::Kind::BadValue, QStringLiteral("version"));

    CertificateDesign design;
    const QJsonValue fields = root.value(QStringLiteral("fields"));
    // The list must be there but may be empty.
    if (!fields.isArray())
        return refuse(error, ReadError::Kind::BadValue, QStringLiteral("fields"));
    const QJsonArray list = fields.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Counts from 0, so a bad box in the third field is reported as "fields[2].box".
        const QString prefix = QStringLiteral("fields[%1]").arg(i);
        if (!list.at(i).isObject())
            return refuse(error, ReadError::Kind::BadValue, prefix);
        DesignField field;
        const QString bad = readField(list.at(i).toObject(), field);
        if (!bad.isEmpty())
            return refuse(error, ReadError::Kind::BadValue, prefix + QLatin1Char('.') + bad);
        design.fields.append(field);
    }

    if (root.contains(QStringLiteral("folio"))) {
        const QJsonValue folioValue = root.value(QStringLiteral("folio"));
        if (!folioValue.isObject())
            return refuse(error, ReadError::Kind::BadValue, QStringLiteral("folio"));
        const QJsonObject folio = folioValue.toObject();
        // Pattern and start are independent: either may be absent and keep its default.
        if (folio.contains(QStringLiteral("pattern"))) {
            if (!folio.value(QStringLiteral("pattern")).isString())
                return refuse(error, ReadError::Kind::BadValue, QStringLiteral("folio.pattern"));
            design.folioPattern = folio.value(QStringLiteral("pattern")).toString();
        }
        if (folio.contains(QStringLiteral("start"))) {
            const QJsonValue start = folio.value(QStringLiteral("start"));
            // Zero is a valid start. The upper bound comes from isWholeNumber(), which refuses a
            // billion and above.
            if (!isWholeNumber(start) || start.toDouble() < 0)
                return refuse(error, ReadError::Kind::BadValue, QStringLiteral("folio.start"));
            design.folioStart = int(start.toDouble());
        }
    }
    if (root.contains(QStringLiteral("course"))) {
        // readCourse() returns the full key, such as "course.text", so no prefix is added here.
        const QString bad = readCourse(root.value(QStringLiteral("course")), design.course);
        if (!bad.isEmpty())
            return refuse(error, ReadError::Kind::BadValue, bad);
    }
    // Clears what an earlier refusal may have left when the caller uses the same object again.
    if (error)
        *error = ReadError();
    return design;
}

QByteArray CertificateDesign::toJson() const
{
    QJsonArray list;
    for (const DesignField &field : fields) {
        QJsonObject object;
        if (field.source == DesignField::Source::Column) {
            QJsonObject column;
            // The label wins when both are set, because the file has a single "column" key for
            // either.
            if (!field.columnLabel.isEmpty())
                column.insert(QStringLiteral("column"), field.columnLabel);
            else
                column.insert(QStringLiteral("column"), field.columnNumber);
            object.insert(QStringLiteral("source"), column);
        } else {
            object.insert(QStringLiteral("source"), sourceName(field.source));
        }
        // The order must match the one readField() takes the numbers in.
        object.insert(QStringLiteral("box"), QJsonArray{field.box.x(), field.box.y(),
                                                        field.box.width(), field.box.height()});
        // The optional keys are written even at their default values, so a later change of a
        // default does not alter designs already saved.
        object.insert(QStringLiteral("font"), field.font);
        object.insert(QStringLiteral("bold"), field.bold);
        object.insert(QStringLiteral("italic"), field.italic);
        object.insert(QStringLiteral("pointSize"), field.pointSize);
        // HexRgb gives the six digits readField() asks for and drops any transparency.
        object.insert(QStringLiteral("color"), field.color.isValid()
                                                   ? field.color.name(QColor::HexRgb)
                                                   : QStringLiteral("auto"));
        object.insert(QStringLiteral("align"), alignName(field.align));
        object.insert(QStringLiteral("lines"), field.lines);
        list.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), formatVersion);
    root.insert(QStringLiteral("fields"), list);
    root.insert(QStringLiteral("folio"), QJsonObject{{QStringLiteral("pattern"), folioPattern},
                                                     {QStringLiteral("start"), folioStart}});
    // Only when set, so a design without one writes what it always has.
    if (!course.text.isEmpty())
        root.insert(QStringLiteral("course"), QJsonObject{{QStringLiteral("text"), course.text}});
    else if (!course.columnLabel.isEmpty())
        root.insert(QStringLiteral("course"),
                    QJsonObject{{QStringLiteral("column"), course.columnLabel}});
    else if (course.columnNumber > 0)
        root.insert(QStringLiteral("course"),
                    QJsonObject{{QStringLiteral("column"), course.columnNumber}});
    // QJsonObject keeps its keys sorted, so the same design gives the same text whatever the order
    // of the inserts.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

CertificateDesign CertificateDesign::read(const QString &fileName, ReadError *error)
{
    QFile file(fileName);
    // No key is at fault here, so it stays empty and the system's words go into the detail.
    if (!file.open(QIODevice::ReadOnly))
        return refuse(error, ReadError::Kind::Unreadable, QString(), file.errorString());
    return fromJson(file.readAll(), error);
}

bool CertificateDesign::write(const QString &fileName, QString *error) const
{
    // Writes to a temporary file that takes the real name in commit(), so a failure before that
    // leaves an existing design as it was.
    QSaveFile file(fileName);
    const QByteArray json = toJson();
    // The tests run in this order and stop at the first failure, so a short write never reaches
    // commit().
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
