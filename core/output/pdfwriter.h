#ifndef PDFWRITER_H
#define PDFWRITER_H

#include <QByteArray>
#include <QSizeF>
#include <QString>

class QIODevice;

// Builds a print-ready PDF from certificate JPEGs: one page per certificate,
// of the template's paper (A4 landscape unless told), filled by the image. The JPEG bytes go into
// the page as they are (DCT filter), so nothing is encoded a second time and the PDF is barely
// larger than its JPEGs.
class PdfWriter
{
public:
    // A4 landscape, in points: the page when none is given.
    static constexpr int pageWidth = 842;
    static constexpr int pageHeight = 595;
    static inline const QString producer = QStringLiteral("ORVI BREVANTO");

    // What went wrong last. errorString() holds the system's own words for
    // it: libharu's codes ("0x1015/0"), or a file name and what the file
    // system said about it ("<file>: <reason>").
    enum class Error {
        None,
        StartFailed,   // libharu made no document
        PrepareFailed, // libharu codes
        EmptyImage,
        NotAJpeg,         // libharu codes
        PageFailed,       // libharu codes
        SourceUnreadable, // "<file>: <reason>"
        NoPages,
        ComposeFailed,  // libharu codes
        ReadBackFailed, // libharu codes
        WriteFailed,    // the device's error string
        ShortWrite,     // the file name: the disk took part of the data
        CreateFailed,   // "<file>: <reason>"
        SaveFailed,     // "<file>: <reason>"
        Cancelled,
    };

    explicit PdfWriter(const QString &title);
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    // Adds one page showing `jpeg`. False, with errorString(), when the data
    // is not a JPEG the PDF can carry; the document stays as it was.
    bool addPage(const QByteArray &jpeg, const QSizeF &pagePoints = QSizeF());
    bool addPageFromFile(const QString &fileName, const QSizeF &pagePoints = QSizeF());
    int pageCount() const { return m_pages; }

    // Writes the finished document to an open device.
    bool write(QIODevice *device);
    // Writes the finished document to `fileName` through a temporary file in
    // the same folder; on failure nothing is left under either name.
    bool save(const QString &fileName);

    Error error() const { return m_errorKind; }
    QString errorString() const { return m_error; }

private:
    // What the library reported last, filled by its error handler.
    struct LibraryError
    {
        unsigned long code = 0;
        unsigned long detail = 0;
    };

    // Records a failure libharu reported, with its codes.
    bool failed(Error error);
    bool fail(Error error, const QString &words);

    void *m_doc = nullptr; // the library's document handle
    LibraryError m_libraryError;
    int m_pages = 0;
    Error m_errorKind = Error::None;
    QString m_error;
};

#endif // PDFWRITER_H
