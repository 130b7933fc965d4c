#include "sendjournal.h"

#include "recipientlist.h"
#include "safesave.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r') && text.trimmed() == text)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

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

bool SendJournal::load()
{
    m_entries.clear();
    if (!QFileInfo::exists(m_path))
        return true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const RecipientList::Table table = RecipientList::parse(QString::fromUtf8(file.readAll()));
    for (qsizetype line = 1; line < table.lineCount(); ++line) {
        if (table.fieldCount(line) < 7)
            continue;
        Entry entry;
        if (!stateOf(table.field(line, 4), entry.state))
            continue;
        entry.row = table.field(line, 0).toInt();
        entry.name = table.field(line, 1).toString();
        entry.address = table.field(line, 2).toString();
        entry.file = table.field(line, 3).toString();
        entry.time = QDateTime::fromString(table.field(line, 5).toString(), Qt::ISODate);
        entry.response = table.field(line, 6).toString();
        // Journals written before the checksum column end at the response.
        if (table.fieldCount(line) > 7)
            entry.sha256 = table.field(line, 7).trimmed().toString().toLower();
        record(entry);
    }
    return true;
}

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
        if (!sha256.isEmpty() && !e.sha256.isEmpty() ? e.sha256 == sha256
                                                     : !file.isEmpty() && e.file == file)
            return i;
    }
    return -1;
}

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

void SendJournal::save(CertificateResult &result) const
{
    SafeSave::write(m_path, toCsv(), result);
}
