#ifndef LISTCHOICESTORE_H
#define LISTCHOICESTORE_H

#include "recipientlist.h"

#include <QString>

#include <optional>

// Page 2's choices kept per list, by the SHA-256 of the list's bytes (and
// the sheet of a workbook), in the settings: the same list opened again,
// even after a restart or from another folder, gets its rows left out back;
// another list, or the same one edited, starts afresh.
namespace ListChoiceStore {

// The key of a list: empty when its bytes could not be read.
QString key(const QString &sha256, int sheet);
std::optional<RecipientList::Choices> recall(const QString &key);
void keep(const QString &key, const RecipientList::Choices &choices);
// The sheet of a workbook (by the SHA-256 of its bytes) read last; empty
// when none was kept.
QString sheet(const QString &sha256);
void keepSheet(const QString &sha256, const QString &sheet);

} // namespace ListChoiceStore

#endif // LISTCHOICESTORE_H
