/*
 * Keeps a CSV journal of what was sent to whom, so that a later run can tell which certificates
 * have already gone out. load() reads the file through readText() and parse() and merges the rows
 * with record(); the lookups and adopt() then work on the entries in memory, and nothing reaches
 * the disk until save() rewrites the whole file. Rows are matched by address plus checksum, or by
 * file name where a checksum is lacking. load() rejects a damaged journal as a whole, while
 * repair() drops or mends the bad lines, keeps a backup and saves the result.
 */
#include "sendjournal.h"

#include "recipientlist.h"
#include "safesave.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Also a marker: repair() recognises this kind of damage by comparing the error's text with it, so
// parse() has to report exactly this constant.
const char unclosedQuote[] = "comilla sin cerrar";

// Quotes a field only when it needs it. Inner quotes are doubled before the outer pair goes on:
// Ana "Nina", Ruiz becomes "Ana ""Nina"", Ruiz". Text with spaces at either end is quoted too.
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r') && text.trimmed() == text)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

// Compares with the words stateText() writes, so reading and writing cannot drift apart. The match
// is exact, case included; without one, state is left untouched.
bool stateOf(QStringView text, SendJournal::State &state)
{
    for (SendJournal::State s :
         {SendJournal::State::Sent, SendJournal::State::Failed, SendJournal::State::Omitted}) {
        if (text == SendJournal::stateText(s)) {
            state = s;
            return true;
        }
    }
    return false;
}

} // namespace

SendJournal::SendJournal(QString path) : m_path(std::move(path)) {}

// These words are stored in the journal. Changing one makes parse() reject the rows already
// written with it.
QString SendJournal::stateText(State state)
{
    switch (state) {
    case State::Sent:
        return QStringLiteral("enviado");
    case State::Failed:
        return QStringLiteral("fallido");
    case State::Omitted:
        return QStringLiteral("omitido");
    }
    return QString();
}

QString SendJournal::LoadError::message() const
{
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::NotAFile:
        return QStringLiteral("%1 no es un archivo").arg(QLatin1String(fileName));
    case Kind::Unreadable:
        return QStringLiteral("no se pudo leer %1%2")
            .arg(QLatin1String(fileName), what.isEmpty() ? QString() : QLatin1String(": ") + what);
    // The detail goes in last, so a percent sign quoted from the journal is not taken for a
    // placeholder.
    case Kind::BadLine:
        return QStringLiteral("%1, línea %2: %3").arg(QLatin1String(fileName)).arg(line).arg(what);
    }
    return QString();
}

bool SendJournal::readText(QString &text, LoadError &error) const
{
    const QFileInfo info(m_path);
    // A FIFO would wait for ever, a folder is not a journal.
    if (!info.isFile()) {
        error.kind = LoadError::Kind::NotAFile;
        return false;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        error.kind = LoadError::Kind::Unreadable;
        error.what = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() hands back whatever it got before a failure, so only the error state tells a
    // cut-off read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        error.kind = LoadError::Kind::Unreadable;
        error.what = file.errorString();
        return false;
    }
    text = RecipientList::decode(bytes);
    return true;
}

// Stops at the first bad line, with its position and reason in error; callers must check
// error.kind before using the rows. error is not reset here, so it has to come in clean.
QList<SendJournal::Entry> SendJournal::parse(const QString &text, LoadError &error) const
{
    QList<Entry> rows;
    const RecipientList::Table table = RecipientList::parse(text);
    // Checked before any row is read, because an open quote swallows the lines after it and their
    // fields mean nothing.
    if (table.unclosedQuoteLine() > 0) {
        error = {LoadError::Kind::BadLine, table.unclosedQuoteLine(), QLatin1String(unclosedQuote)};
        return rows;
    }
    qsizetype physical = 1;
    for (qsizetype line = 0; line < table.lineCount(); ++line) {
        // Errors give the line of the file where the row starts, counted from 1, since repair()
        // uses it to index its own list of lines.
        const qsizetype here = physical;
        // Quoted line breaks make a table line span several of the file's.
        ++physical;
        for (qsizetype c = 0; c < table.fieldCount(line); ++c) {
            const QStringView f = table.field(line, c);
            // A CR LF pair counts in both of the first two terms and is taken off once: "a\r\nb"
            // gives 1 + 1 - 1 = 1 extra line.
            physical += f.count(u'\n') + f.count(u'\r') - f.count(u"\r\n");
        }
        if (line == 0) {
            // Only the first heading is checked; the other column titles are free to differ.
            if (table.field(0, 0).trimmed().compare(QLatin1String("linea"), Qt::CaseInsensitive) !=
                0) {
                error = {LoadError::Kind::BadLine, here,
                         QStringLiteral("no empieza por el encabezado de %1")
                             .arg(QLatin1String(fileName))};
                return rows;
            }
            continue;
        }
        // Blank lines, such as one at the end of the file, are skipped without an error.
        if (table.fieldCount(line) == 1 && table.field(line, 0).trimmed().isEmpty())
            continue;
        if (table.fieldCount(line) < 7) {
            error = {LoadError::Kind::BadLine, here,
                     QStringLiteral("%1 columnas de 8").arg(table.fieldCount(line))};
            return rows;
        }
        Entry entry;
        if (!stateOf(table.field(line, 4).trimmed(), entry.state)) {
            error = {LoadError::Kind::BadLine, here,
                     QStringLiteral("estado desconocido «%1»").arg(table.field(line, 4))};
            return rows;
        }
        // Unlike the state, a bad number or date does not reject the row: the number becomes 0 and
        // the time invalid.
        entry.row = table.field(line, 0).toInt();
        entry.name = table.field(line, 1).toString();
        entry.address = table.field(line, 2).toString();
        entry.file = table.field(line, 3).toString();
        entry.time = QDateTime::fromString(table.field(line, 5).toString(), Qt::ISODate);
        entry.response = table.field(line, 6).toString();
        // Journals written before the checksum column end at the response.
        if (table.fieldCount(line) > 7)
            entry.sha256 = table.field(line, 7).trimmed().toString().toLower();
        rows << entry;
    }
    return rows;
}

// A journal that does not exist yet is a success with no entries. On failure the entries stay
// empty too, so the return value is what tells the two apart.
bool SendJournal::load(LoadError *error)
{
    m_entries.clear();
    LoadError failure;
    QString text;
    // exists() follows links, so a dangling one looks missing; the second test sends it on to fail
    // as not a file.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    if (readText(text, failure)) {
        const QList<Entry> rows = parse(text, failure);
        if (failure.kind == LoadError::Kind::None) {
            // Goes through record(), so rows that find() matches collapse into one, holding the
            // later row's values.
            for (const Entry &entry : rows)
                record(entry);
            return true;
        }
    }
    if (error)
        *error = failure;
    return false;
}

// Parses again after each fix, since one bad line can hide others, until the text reads whole.
// dropped counts removed lines and a replaced header, but not lines saved by removing their
// quotes.
bool SendJournal::repair(int *dropped, QString *error)
{
    LoadError failure;
    QString text;
    if (!readText(text, failure)) {
        if (error)
            *error = failure.message();
        return false;
    }
    // Lines of the file, so a quote that never closes costs its own line only.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    int lost = 0;
    QList<Entry> rows;
    for (;;) {
        failure = LoadError();
        rows = parse(lines.join(u'\n'), failure);
        if (failure.kind == LoadError::Kind::None)
            break;
        if (failure.line < 1 || failure.line > lines.size())
            break;
        if (failure.what == QLatin1String(unclosedQuote)) {
            // A stray quote in a line that reads whole without it: the line
            // keeps its person's "enviado", so nobody is mailed twice.
            QString stripped = lines.at(failure.line - 1);
            stripped.remove(u'"');
            LoadError alone;
            // Tries the stripped line alone under a good header. If a quoted name held a comma, as
            // in "Ruiz, Ana", the columns shift, the state is no longer in the fifth and the line
            // is not kept this way.
            if (parse(QLatin1String(header) + u'\n' + stripped, alone).size() == 1 &&
                alone.kind == LoadError::Kind::None) {
                lines[failure.line - 1] = stripped;
                continue;
            }
        }
        if (failure.line == 1) {
            // Without its header the rest still reads as rows.
            lines[0] = QLatin1String(header);
        } else {
            // Later lines move up by one, so the next pass has to parse afresh to get valid line
            // numbers.
            lines.removeAt(failure.line - 1);
        }
        ++lost;
    }
    const QString backup = m_path + QLatin1String(".bak");
    // QFile::copy() refuses to overwrite, so an earlier backup has to go first. The copy must be
    // made before save() replaces the journal.
    QFile::remove(backup);
    if (!QFile::copy(m_path, backup)) {
        if (error)
            *error = QStringLiteral("no se pudo guardar la copia %1").arg(backup);
        return false;
    }
    m_entries.clear();
    for (const Entry &entry : std::as_const(rows))
        record(entry);
    CertificateResult saved;
    save(saved);
    if (saved.status != CertificateResult::Status::Written) {
        if (error)
            *error = saved.detail;
        return false;
    }
    if (dropped)
        *dropped = lost;
    return true;
}

// Finds the row a new entry replaces, or -1. An entry without a checksum never matches a row that
// has one, so recording an omission does not overwrite an attempt whose content is known.
qsizetype SendJournal::find(const Entry &entry) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        if (e.address.compare(entry.address, Qt::CaseInsensitive) != 0)
            continue;
        if (!entry.sha256.isEmpty() && e.sha256 == entry.sha256)
            return i;
        // A row without a checksum (omitted, or older than the column) is
        // replaced by the attempt at the same file. Rows without a file
        // share no name: the row tells them apart.
        if (e.sha256.isEmpty() && e.file == entry.file &&
            (!entry.file.isEmpty() || e.row == entry.row))
            return i;
    }
    return -1;
}

// Looks only at rows marked as sent; a blank address matches none. Checksums are compared exactly
// and parse() lowers those it reads, so callers should pass lower-case hex.
qsizetype SendJournal::findSent(const QString &address, const QString &file,
                                const QString &sha256) const
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        if (e.state != State::Sent || e.address.compare(a, Qt::CaseInsensitive) != 0)
            continue;
        // With a checksum on both sides, content alone decides: a changed certificate under the
        // same file name counts as not sent. Otherwise the file name decides, and an empty one
        // matches nothing.
        if (!sha256.isEmpty() && !e.sha256.isEmpty() ? e.sha256 == sha256
                                                     : !file.isEmpty() && e.file == file)
            return i;
    }
    return -1;
}

// Asks about the person, whatever the certificate: one sent row for any file is enough.
bool SendJournal::sentTo(const QString &address) const
{
    const QString a = address.trimmed();
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&a](const Entry &e) {
        return e.state == State::Sent && e.address.compare(a, Qt::CaseInsensitive) == 0;
    });
}

bool SendJournal::wasSent(const QString &address, const QString &file, const QString &sha256) const
{
    return findSent(address, file, sha256) >= 0;
}

// Gives a sent row that has no checksum the one of the file it was matched to by name, so later
// lookups compare content. True only when a row changed, which is when the journal needs saving.
bool SendJournal::adopt(const QString &address, const QString &file, const QString &sha256)
{
    if (sha256.isEmpty())
        return false;
    const qsizetype i = findSent(address, file, sha256);
    if (i < 0 || !m_entries.at(i).sha256.isEmpty())
        return false;
    m_entries[i].sha256 = sha256;
    return true;
}

void SendJournal::record(const Entry &entry)
{
    const qsizetype i = find(entry);
    if (i >= 0)
        m_entries[i] = entry;
    else
        m_entries << entry;
}

QByteArray SendJournal::toCsv() const
{
    // Sorts a copy, leaving the entries in the order they were recorded. The sort is stable, so
    // entries with the same row number keep that order in the file.
    QList<Entry> rows = m_entries;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Entry &a, const Entry &b) { return a.row < b.row; });
    QString text = QLatin1String(header) + QLatin1String("\r\n");
    for (const Entry &e : std::as_const(rows)) {
        text +=
            QStringList{
                QString::number(e.row), csvField(e.name),
                csvField(e.address),    csvField(e.file),
                stateText(e.state),     e.time.isValid() ? e.time.toString(Qt::ISODate) : QString(),
                csvField(e.response),   e.sha256}
                .join(u',');
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

// Rewrites the complete journal each time rather than appending, because record() may have changed
// a row anywhere in it. Success or failure is reported only through result.
void SendJournal::save(CertificateResult &result) const
{
    SafeSave::write(m_path, toCsv(), result);
}
