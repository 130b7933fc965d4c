#ifndef TEMPLATEIMAGE_H
#define TEMPLATEIMAGE_H

#include "filestamp.h"
#include "paperformat.h"

#include <QImage>
#include <QSize>
#include <QString>

// A certificate template as the user chose it: decoded once, and judged by
// the size rule the renderer draws by.
class TemplateImage
{
public:
    // Damaged: the decoder found the data cut short or corrupt. Missing: no
    // file by that name (moved, renamed or deleted since it was chosen).
    enum class Status { Accepted, NotAnImage, WrongSize, Damaged, Missing };

    static TemplateImage load(const QString &path);

    Status status() const { return m_status; }
    bool isAccepted() const { return m_status == Status::Accepted; }
    const QString &path() const { return m_path; }
    // Null unless accepted.
    const QImage &image() const { return m_image; }
    // The decoded size, or the size the header declares when decoding failed
    // (an image too large for the reader still tells its size).
    QSize size() const { return m_size; }
    FileStamp stamp() const { return m_stamp; }
    // The sheet the template is for, and the dots per inch that gives it.
    PaperFormat paper() const
    {
        return PaperFormat::of(m_size, PaperFormat::ownDpiOf(m_image.dotsPerMeterX()));
    }
    // The file is still as it was loaded.
    bool isCurrent() const { return m_stamp.holds(m_path); }

private:
    Status m_status = Status::NotAnImage;
    QString m_path;
    QImage m_image;
    QSize m_size;
    FileStamp m_stamp;
};

#endif // TEMPLATEIMAGE_H
