#ifndef LISTENCODING_H
#define LISTENCODING_H

#include <QByteArray>
#include <QString>

#include <atomic>

class QFile;

namespace Sha256 {
class Stream;
}

// The bytes of a list as text. A byte-order mark decides (UTF-8, UTF-16 LE
// or BE). Without one: UTF-16 LE or BE when every other byte is NUL (as a
// text of mostly Latin letters is in UTF-16), else UTF-8, with U+FFFD for
// stray bytes when the rest holds valid multi-byte sequences; Windows-1252
// only when no multi-byte sequence is valid UTF-8.
namespace ListEncoding {

QString decode(const QByteArray &bytes);
// The encoding decode() takes for these bytes: "UTF-8", "UTF-8 BOM",
// "UTF-16LE", "UTF-16BE" or "Windows-1252".
QString name(const QByteArray &bytes);

// A whole file decoded as decode() does, read in parts so the bytes are
// never all held at once. `bytesRead`, when given, follows the read; `hash`
// gets the bytes and `encoding` the name() of the whole, without a second
// read for either.
QString readText(QFile &file, std::atomic<qint64> *bytesRead = nullptr,
                 Sha256::Stream *hash = nullptr, QString *encoding = nullptr);

} // namespace ListEncoding

#endif // LISTENCODING_H
