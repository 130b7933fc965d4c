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
        entry.line = table.field(line, 0).toInt();
        entry.name = table.field(line, 1).toString();
        entry.address = table.field(line, 2).toString();
        entry.file = table.field(line, 3).toString();
        entry.time = QDateTime::fromString(table.field(line, 5).toString(), Qt::ISODate);
        entry.response = table.field(line, 6).toString();
        record(entry);
    }
    return true;
}

qsizetype SendJournal::find(const QString &address, const QString &file, int line) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        // Lines without a certificate share no file name: the line tells them apart.
        if (e.address.compare(address, Qt::CaseInsensitive) == 0 && e.file == file &&
            (!file.isEmpty() || e.line == line))
            return i;
    }
    return -1;
}

bool SendJournal::wasSent(const QString &address, const QString &file) const
{
    if (address.isEmpty() || file.isEmpty())
        return false;
    const qsizetype i = find(address.trimmed(), file, 0);
    return i >= 0 && m_entries.at(i).state == State::Sent;
}

void SendJournal::record(const Entry &entry)
{
    const qsizetype i = find(entry.address, entry.file, entry.line);
    if (i >= 0)
        m_entries[i] = entry;
    else
        m_entries << entry;
}

QByteArray SendJournal::toCsv() const
{
    QList<Entry> rows = m_entries;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Entry &a, const Entry &b) { return a.line < b.line; });
    QString text = QLatin1String(header) + QLatin1String("\r\n");
    for (const Entry &e : std::as_const(rows)) {
        text += QStringList{QString::number(e.line),
                            csvField(e.name),
                            csvField(e.address),
                            csvField(e.file),
                            stateText(e.state),
                            e.time.isValid() ? e.time.toString(Qt::ISODate) : QString(),
                            csvField(e.response)}
                    .join(u',');
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

void SendJournal::save(CertificateResult &result) const
{
    SafeSave::write(m_path, toCsv(), result);
}
