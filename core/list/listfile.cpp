/*
 * Turns a path into a filled ListFile: the path is screened, the file is opened, its bytes become
 * text through either Workbook or RecipientList::readText, and that text is parsed into a table.
 * Failures return early and `out` is assigned only after the last check, so a caller keeps its
 * earlier list on an error. A Progress, when given, is updated along the way through atomics that
 * another thread can poll.
 */
#include "listfile.h"

#include "sha256.h"
#include "workbook.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A workbook is read whole into memory; one of a list is a few megabytes.
constexpr qint64 workbookLimit = 100 * 1024 * 1024;

// Looks at the path without opening it, because opening a FIFO can block. stat() follows symbolic
// links, so a link to a regular file passes as one.
ListFile::Error kindOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ListFile::Error::Missing
                                                   : ListFile::Error::Unreadable;
    if (S_ISDIR(info.st_mode))
        return ListFile::Error::Folder;
    if (!S_ISREG(info.st_mode))
        return ListFile::Error::NotAFile;
    return ListFile::Error::None;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return ListFile::Error::Missing;
    if (info.isDir())
        return ListFile::Error::Folder;
    if (!info.isFile())
        return ListFile::Error::NotAFile;
    return ListFile::Error::None;
#endif
}

} // namespace

int ListFile::Progress::permille() const
{
    const qint64 total = size.load();
    const qsizetype chars = characters.load();
    // Capped at the total, since a file that grows while being read can deliver more bytes than
    // its first size. With 500 of 2000 bytes read this gives 125; once the characters are known,
    // 300 of 400 parsed gives 500 + 375 = 875.
    int done = total > 0 ? int(500 * qMin(bytesRead.load(), total) / total) : 0;
    if (chars > 0)
        done = 500 + int(500 * qMin(parsed.load(), chars) / chars);
    return qBound(0, done, 1000);
}

ListFile::Error ListFile::read(const QString &path, ListFile &out, Progress *progress,
                               qsizetype *quoteLine, const QString &sheet)
{
    const Error kind = kindOf(path);
    if (kind != Error::None)
        return kind;
    // Stamped before the read: a change while reading shows as not current.
    const FileStamp before = FileStamp::of(path);
    QFile file;
#ifdef Q_OS_UNIX
    // Without waiting, in case it was swapped for a FIFO since the look above;
    // then checked again on what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Error::Missing : Error::Unreadable;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error::NotAFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once this succeeds the QFile owns the descriptor, so the later returns need no close of
    // their own.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Error::Unreadable;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::Unreadable;
#endif
    if (progress)
        progress->size = file.size();
    const Workbook::Format format = Workbook::formatOf(path);
    Workbook::Sheet book;
    QString text;
    QString sha256;
    QString encoding;
    if (format != Workbook::Format::None) {
        if (file.size() > workbookLimit)
            return Error::WorkbookTooLarge;
        const QByteArray bytes = file.readAll();
        // readAll() has no failure result of its own: without this check, a read that broke off
        // would pass for the whole file.
        if (file.error() != QFileDevice::NoError)
            return Error::Unreadable;
        if (progress)
            progress->bytesRead = bytes.size();
        // Taken over the workbook's own bytes, not over the CSV text made from them, so choosing
        // another sheet leaves the hash the same.
        sha256 = Sha256::of(bytes);
        encoding = RecipientList::encodingName(bytes);
        switch (Workbook::read(bytes, format, sheet, book)) {
        case Workbook::Error::None:
            break;
        case Workbook::Error::Damaged:
            return Error::WorkbookDamaged;
        case Workbook::Error::Protected:
            return Error::WorkbookProtected;
        case Workbook::Error::OldFormat:
            return Error::WorkbookOld;
        case Workbook::Error::TooLarge:
            return Error::WorkbookTooLarge;
        case Workbook::Error::NoSheet:
            return Error::NoSuchSheet;
        }
        text = std::move(book.csv);
    } else {
        Sha256::Stream hash;
        text = RecipientList::readText(file, progress ? &progress->bytesRead : nullptr, &hash,
                                       &encoding);
        if (file.error() != QFileDevice::NoError)
            return Error::Unreadable;
        sha256 = hash.hex();
    }
    file.close();

    // At least 1 even for an empty text: permille() takes 0 characters to mean that reading is
    // still going on, and would never leave its first half.
    if (progress)
        progress->characters = qMax<qsizetype>(text.size(), 1);
    auto table = std::make_shared<RecipientList::Table>(
        RecipientList::parse(std::move(text), progress ? &progress->parsed : nullptr));
    // Brings permille() to 1000 whatever the parser last stored, also for the empty text counted
    // as 1.
    if (progress)
        progress->parsed = progress->characters.load();
    if (table->unclosedQuoteLine() > 0) {
        if (quoteLine)
            *quoteLine = table->unclosedQuoteLine();
        return Error::UnclosedQuote;
    }
    out.path = path;
    out.stamp = before;
    out.table = std::move(table);
    out.sheets = book.names;
    out.sheet = book.chosen;
    out.sha256 = sha256;
    out.encoding = encoding;
    return Error::None;
}

bool ListFile::load(const QString &path, ListFile &out)
{
    return read(path, out) == Error::None;
}
