/*
 * Keeps page 2's choices and the sheet read last in one settings group per list, together with a
 * time of use. An empty hash gives an empty key, and the functions that read or store return at
 * once on one, so a list that could not be read leaves no entry. Both recall and keep renew the
 * time of use, by which keep throws out the oldest groups.
 */
#include "listchoicestore.h"

#include "batchrecord.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>

namespace {

const QString group = QStringLiteral("listChoices");
// Lists remembered; the least recently used go first.
constexpr int kept = 100;

} // namespace

namespace ListChoiceStore {

QString key(const QString &sha256, int sheet)
{
    if (sha256.isEmpty())
        return QString();
    // Sheet index 1 gives the hash plus "-hoja2"; index 0 gives the bare hash, whose group also
    // holds the workbook's /sheet entry.
    return sheet > 0 ? sha256 + QStringLiteral("-hoja%1").arg(sheet + 1) : sha256;
}

std::optional<RecipientList::Choices> recall(const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    QSettings settings;
    settings.beginGroup(group);
    const QByteArray json = settings.value(key + QLatin1String("/choices")).toByteArray();
    if (json.isEmpty())
        return std::nullopt;
    RecipientList::Choices choices;
    if (!BatchRecord::choicesFromJson(QJsonDocument::fromJson(json).object(), choices))
        return std::nullopt;
    settings.setValue(key + QLatin1String("/used"), QDateTime::currentDateTimeUtc());
    return choices;
}

void keep(const QString &key, const RecipientList::Choices &choices)
{
    if (key.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(
        key + QLatin1String("/choices"),
        QJsonDocument(BatchRecord::choicesToJson(choices)).toJson(QJsonDocument::Compact));
    settings.setValue(key + QLatin1String("/used"), QDateTime::currentDateTimeUtc());
    QStringList lists = settings.childGroups();
    if (lists.size() <= kept)
        return;
    std::sort(lists.begin(), lists.end(), [&settings](const QString &a, const QString &b) {
        return settings.value(a + QLatin1String("/used")).toDateTime() <
               settings.value(b + QLatin1String("/used")).toDateTime();
    });
    // With 101 groups only lists.at(0), the longest unused, goes. The list stored above carries
    // the present time, so it sorts last and stays. remove() takes the whole group, a kept sheet
    // included.
    for (qsizetype i = 0; i < lists.size() - kept; ++i)
        settings.remove(lists.at(i));
}

QString sheet(const QString &sha256)
{
    if (sha256.isEmpty())
        return QString();
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(sha256 + QLatin1String("/sheet")).toString();
}

void keepSheet(const QString &sha256, const QString &sheet)
{
    if (sha256.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(group);
    if (settings.value(sha256 + QLatin1String("/sheet")).toString() == sheet)
        return;
    settings.setValue(sha256 + QLatin1String("/sheet"), sheet);
    settings.setValue(sha256 + QLatin1String("/used"), QDateTime::currentDateTimeUtc());
}

} // namespace ListChoiceStore
