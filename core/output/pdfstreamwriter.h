#ifndef PDFSTREAMWRITER_H
#define PDFSTREAMWRITER_H

#include "pdftextlayer.h"
#include "pdfwriter.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// Writes a PDF of many JPEG pages straight to a device, page after page, in
// memory that does not grow with the pages' data: each JPEG is copied once
// into its page as it is (DCT filter), nothing is held back but one offset
// per object and the list of pages. libharu builds the whole document in
// memory first, which for a long list is more than a machine has.
//
// The cross-reference table comes at the end; past the ten digits its
// classic form allows (about 10 GB) it is written as a cross-reference
// stream with 64-bit offsets instead.
class PdfStreamWriter
{
public:
    using Error = PdfWriter::Error;

    struct Options
    {
        // Each page's size in points, unless addPage() is given one.
        QSizeF pageSize{PdfWriter::pageWidth, PdfWriter::pageHeight};
        // The first offset that the classic table no longer takes.
        qint64 crossReferenceStreamFrom = 10'000'000'000;
    };

    explicit PdfStreamWriter(const QString &title);
    PdfStreamWriter(const QString &title, Options options);

    // Asked between blocks of data: true stops the document with
    // Error::Cancelled.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // Writes the header to `device`, which must stay open until finish().
    bool start(QIODevice *device);
    // Adds one page showing `jpeg`, of `pageSize` points (empty: the
    // document's), with the text it shows (`text`, in the JPEG's pixels)
    // laid invisibly over it. A JPEG that cannot be read leaves the document
    // as it was; a failed write spoils it.
    bool addPage(const QByteArray &jpeg, const QSizeF &pageSize = QSizeF(),
                 const QList<PdfTextLine> &text = QList<PdfTextLine>());
    bool addPageFromFile(const QString &fileName, const QSizeF &pageSize = QSizeF(),
                         const QList<PdfTextLine> &text = QList<PdfTextLine>());
    // Writes the page tree, the cross-reference table and the trailer.
    bool finish();

    int pageCount() const { return int(m_pages.size()); }
    qint64 size() const { return m_written; }
    Error error() const { return m_errorKind; }
    QString errorString() const { return m_error; }

private:
    bool addJpeg(QIODevice *jpeg, const QSizeF &pageSize, const QList<PdfTextLine> &text);
    int beginObject();
    bool put(const QByteArray &bytes);
    bool fail(Error error, const QString &words);
    bool spoil(Error error, const QString &words);
    bool cancelled();

    const QString m_title;
    const Options m_options;
    std::function<bool()> m_cancelled;
    QIODevice *m_device = nullptr;
    bool m_spoilt = false;
    qint64 m_written = 0;
    // Where each object starts; object n is at n - 1.
    std::vector<qint64> m_offsets;
    // The object number of each page.
    std::vector<int> m_pages;
    // The fonts of the pages' text, written at the end.
    std::unique_ptr<PdfTextLayer> m_text;
    Error m_errorKind = Error::None;
    QString m_error;
};

#endif // PDFSTREAMWRITER_H
