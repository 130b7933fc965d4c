/*
 * Writes the PDF front to back in one pass. start() puts the header and the information object,
 * both page-adding calls end in addJpeg(), which writes an image, a content stream and a page
 * object, and finish() closes with fonts, page tree, catalog and cross-reference. All output goes
 * through put(), whose running byte count is what beginObject() notes as an object's start.
 * Numbers needed before their objects exist are reserved as -1 in the offset list and filled in by
 * finish(). A failed write marks the document spoilt until the next start().
 */
#include "pdfstreamwriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QtEndian>

namespace {

// One block of JPEG data, 1 MiB: it bounds the memory a copy takes and how long a cancel request
// waits between two checks.
constexpr qint64 chunkSize = 1 << 20;
// These three numbers are fixed in advance, so each page can name its parent, object 2, long
// before the page tree is written. The information object must stay the last of them, because
// start() reserves the numbers below it.
constexpr int catalogObject = 1;
constexpr int pagesObject = 2;
constexpr int infoObject = 3;

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// What a page needs to know of a JPEG: its size and colours.
struct JpegHeader
{
    int width = 0;
    int height = 0;
    int components = 0;
    // Adobe's marker: CMYK stored inverted.
    bool adobe = false;
};

// Walks the markers up to the frame header; the device is left anywhere.
bool readJpegHeader(QIODevice *device, JpegHeader &header)
{
    auto byte = [device](int &value) {
        char c;
        if (!device->getChar(&c))
            return false;
        // Through quint8 because char may be signed: 0xFF would otherwise arrive as -1 and match
        // no marker.
        value = quint8(c);
        return true;
    };
    int first = 0;
    int second = 0;
    if (!byte(first) || !byte(second) || first != 0xFF || second != 0xD8)
        return false;
    for (;;) {
        int marker = 0;
        if (!byte(marker) || marker != 0xFF)
            return false;
        // Any number of 0xFF fill bytes may stand before the marker code, so FF FF C0 reads as
        // marker C0.
        do {
            if (!byte(marker))
                return false;
        } while (marker == 0xFF);
        // Markers without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return false; // no frame header before the data
        const QByteArray lengthBytes = device->read(2);
        if (lengthBytes.size() != 2)
            return false;
        // The length counts its own two bytes: 17 leaves 15 to read. A value below 2 would make
        // the next read's size negative.
        const int length = qFromBigEndian<quint16>(lengthBytes.constData());
        if (length < 2)
            return false;
        const QByteArray segment = device->read(length - 2);
        if (segment.size() != length - 2)
            return false;
        // C4, C8 and CC lie in the range of the frame headers but are not frames: Huffman tables,
        // a reserved code and arithmetic-coding conditions.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (marker == 0xEE && segment.startsWith("Adobe"))
            header.adobe = true;
        if (frame) {
            if (segment.size() < 6)
                return false;
            // Byte 0 is the sample precision, then come height and width, two bytes each, and the
            // number of components: 08 04 38 07 80 03 is 1920 wide, 1080 high, three colours.
            header.height = qFromBigEndian<quint16>(segment.constData() + 1);
            header.width = qFromBigEndian<quint16>(segment.constData() + 3);
            header.components = quint8(segment.at(5));
            return header.width > 0 && header.height > 0 &&
                   (header.components == 1 || header.components == 3 || header.components == 4);
        }
    }
}

// A text string in UTF-16 with its byte-order mark, so any script survives.
QByteArray textString(const QString &text)
{
    // Hex digits need no escaping of parentheses or backslashes. "Añ" becomes <FEFF004100F1>; a
    // character outside the basic plane takes its two surrogates, eight digits.
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray pdfDate(const QDateTime &when)
{
    // Minutes east of UTC. 19800 seconds give 330, written +05'30'; -10800 give -180, written
    // -03'00'. The sign is written apart, so hours and minutes are taken from the absolute value.
    const int offset = when.offsetFromUtc() / 60;
    QByteArray date = "(D:" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0)
        return date + "Z)";
    date += offset > 0 ? '+' : '-';
    return date + QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0') + '\'' +
           QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0') + "')";
}

QByteArray number(double value)
{
    // The 'f' format matters: PDF has no exponent notation for numbers, and this one never
    // produces it.
    return QByteArray::number(value, 'f', 2);
}

} // namespace

PdfStreamWriter::PdfStreamWriter(const QString &title) : PdfStreamWriter(title, Options()) {}

PdfStreamWriter::PdfStreamWriter(const QString &title, Options options)
    : m_title(title), m_options(options)
{
}

// For failures that leave the document usable, such as a refused JPEG. The result is always false,
// so a caller can return the call itself.
bool PdfStreamWriter::fail(Error error, const QString &words)
{
    m_errorKind = error;
    m_error = words;
    return false;
}

// For failures that may leave a half-written object behind. Nothing written can be taken back, so
// addJpeg() and finish() refuse to go on once this flag is set.
bool PdfStreamWriter::spoil(Error error, const QString &words)
{
    m_spoilt = true;
    return fail(error, words);
}

// Not a plain query: a true answer also spoils the document, since addJpeg() asks in the middle of
// an image stream. Without a callback nothing is ever cancelled.
bool PdfStreamWriter::cancelled()
{
    if (m_cancelled && m_cancelled()) {
        spoil(Error::Cancelled, QString());
        return true;
    }
    return false;
}

// Every byte must pass through here. m_written is counted, not asked of the device, so a write
// that went round it would shift all later offsets.
bool PdfStreamWriter::put(const QByteArray &bytes)
{
    if (m_device->write(bytes) == bytes.size()) {
        m_written += bytes.size();
        return true;
    }
    // A short write to a file sets no error of its own: the disk took part
    // of the data.
    const auto *file = qobject_cast<const QFileDevice *>(m_device);
    if (file && file->error() == QFileDevice::NoError)
        return spoil(Error::ShortWrite, nativeName(file->fileName()));
    return spoil(Error::WriteFailed, m_device->errorString());
}

// Call it right before putting the object's first bytes, as it records the current position. The
// number is the list's new length: after the two slots reserved in start(), the first call returns
// 3, the information object.
int PdfStreamWriter::beginObject()
{
    m_offsets.push_back(m_written);
    return int(m_offsets.size());
}

bool PdfStreamWriter::start(QIODevice *device)
{
    m_device = device;
    m_spoilt = false;
    m_written = 0;
    m_pages.clear();
    // Their objects are numbered as the pages first use them, and written
    // once every page has said which glyphs it needs.
    m_text = std::make_unique<PdfTextLayer>([this](int count) {
        // The numbers go to the caller as one consecutive block: with 4 objects known, a request
        // for 5 returns 5 and takes 5 to 9. The -1 entries wait for finish().
        const int first = int(m_offsets.size()) + 1;
        m_offsets.insert(m_offsets.end(), size_t(count), -1);
        return first;
    });
    // The catalog and the page tree are written last, when the pages are known.
    m_offsets.assign(infoObject - 1, -1);
    // The binary comment tells transfer programs the file is not text.
    QByteArray head = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    if (!put(head))
        return false;
    beginObject();
    return put(QByteArray::number(infoObject) + " 0 obj\n<< /Title " + textString(m_title) +
               " /Producer " + textString(PdfWriter::producer) + " /CreationDate " +
               pdfDate(QDateTime::currentDateTime()) + " >>\nendobj\n");
}

bool PdfStreamWriter::addPage(const QByteArray &jpeg, const QSizeF &pageSize,
                              const QList<PdfTextLine> &text)
{
    if (jpeg.isEmpty())
        return fail(Error::EmptyImage, QString());
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    return addJpeg(&buffer, pageSize, text);
}

bool PdfStreamWriter::addPageFromFile(const QString &fileName, const QSizeF &pageSize,
                                      const QList<PdfTextLine> &text)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(Error::SourceUnreadable,
                    QStringLiteral("%1: %2").arg(nativeName(fileName), file.errorString()));
    if (file.size() == 0)
        return fail(Error::EmptyImage, QString());
    return addJpeg(&file, pageSize, text);
}

bool PdfStreamWriter::addJpeg(QIODevice *jpeg, const QSizeF &pageSize,
                              const QList<PdfTextLine> &text)
{
    if (!m_device || m_spoilt)
        return fail(Error::NoPages, QString());
    // Everything that can refuse the JPEG is checked before beginObject(), so a refusal leaves
    // neither bytes nor an object number behind. The seek back to 0 lets the copy below take the
    // file from its first byte.
    JpegHeader header;
    if (!readJpegHeader(jpeg, header) || !jpeg->seek(0))
        return fail(Error::NotAJpeg, QString());
    const qint64 length = jpeg->size();
    const QSizeF size = pageSize.isEmpty() ? m_options.pageSize : pageSize;

    const char *colours = header.components == 1   ? "/DeviceGray"
                          : header.components == 3 ? "/DeviceRGB"
                                                   : "/DeviceCMYK";
    const int image = beginObject();
    QByteArray dictionary =
        QByteArray::number(image) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
        QByteArray::number(header.width) + " /Height " + QByteArray::number(header.height) +
        " /ColorSpace " + colours + " /BitsPerComponent 8 /Filter /DCTDecode";
    // Adobe's CMYK files hold the inks inverted; this array maps each of the four channels from 1
    // down to 0 to turn them back.
    if (header.components == 4 && header.adobe)
        dictionary += " /Decode [1 0 1 0 1 0 1 0]";
    dictionary += " /Length " + QByteArray::number(length) + " >>\nstream\n";
    if (!put(dictionary))
        return false;
    qint64 copied = 0;
    while (copied < length) {
        if (cancelled())
            return false;
        const QByteArray chunk = jpeg->read(std::min(chunkSize, length - copied));
        // The promised /Length is already written, so a source that ends early cannot be mended
        // and spoils the document.
        if (chunk.isEmpty())
            return spoil(Error::SourceUnreadable, jpeg->errorString());
        if (!put(chunk))
            return false;
        copied += chunk.size();
    }
    if (!put("\nendstream\nendobj\n"))
        return false;

    // Called between two objects, as it may reserve numbers for new fonts. On a first page with
    // one font the image is 4, the fonts take 5 to 9, the content is 10 and the page 11.
    const PdfTextLayer::Page overlay = m_text->page(text, QSize(header.width, header.height), size);
    // An image fills a unit square, so the matrix stretches it to the page's width and height. The
    // q and Q pair confines that scaling, leaving the text after it in plain points.
    const QByteArray drawing = "q " + number(size.width()) + " 0 0 " + number(size.height()) +
                               " 0 0 cm /Im0 Do Q\n" + overlay.content;
    const int content = beginObject();
    if (!put(QByteArray::number(content) + " 0 obj\n<< /Length " +
             QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing +
             "endstream\nendobj\n"))
        return false;

    const int page = beginObject();
    if (!put(QByteArray::number(page) + " 0 obj\n<< /Type /Page /Parent " +
             QByteArray::number(pagesObject) + " 0 R /MediaBox [0 0 " + number(size.width()) + ' ' +
             number(size.height()) + "] /Resources << /XObject << /Im0 " +
             QByteArray::number(image) + " 0 R >>" +
             (overlay.fonts.isEmpty() ? QByteArray() : " /Font << " + overlay.fonts + ">>") +
             " >> /Contents " + QByteArray::number(content) + " 0 R >>\nendobj\n"))
        return false;
    // Listed only once the page object is complete, so pageCount() and the page tree never include
    // a page cut short.
    m_pages.push_back(page);
    return true;
}

bool PdfStreamWriter::finish()
{
    if (!m_device || m_spoilt)
        return false;
    if (m_pages.empty())
        return fail(Error::NoPages, QString());
    if (cancelled())
        return false;

    // Replaces the -1 of each number the text layer reserved. This has to come after the last
    // page, because the fonts are cut down to the glyphs the pages used.
    for (const auto &[object, body] : m_text->fontObjects()) {
        m_offsets[size_t(object) - 1] = m_written;
        if (!put(QByteArray::number(object) + " 0 obj\n" + body + "\nendobj\n"))
            return false;
    }

    // The page tree, in pieces so a long list is never one huge string.
    m_offsets[pagesObject - 1] = m_written;
    if (!put(QByteArray::number(pagesObject) + " 0 obj\n<< /Type /Pages /Count " +
             QByteArray::number(qsizetype(m_pages.size())) + " /Kids ["))
        return false;
    QByteArray kids;
    for (const int page : m_pages) {
        kids += QByteArray::number(page) + " 0 R ";
        if (kids.size() > 60000) {
            if (!put(kids))
                return false;
            kids.clear();
        }
    }
    if (!put(kids + "] >>\nendobj\n"))
        return false;

    // The catalog starts here and is the last object in the classic table, so its offset is the
    // largest one that table must hold. The choice is made before writing it because the catalog
    // names the PDF version.
    const bool stream = m_written >= m_options.crossReferenceStreamFrom;
    m_offsets[catalogObject - 1] = m_written;
    // Cross-reference streams came with PDF 1.5, fonts of CFF outlines in an
    // OpenType file with 1.6.
    const QByteArray version = m_text->needsVersion16() ? " /Version /1.6"
                               : stream                 ? " /Version /1.5"
                                                        : "";
    if (!put(QByteArray::number(catalogObject) + " 0 obj\n<< /Type /Catalog /Pages " +
             QByteArray::number(pagesObject) + " 0 R" + version + " >>\nendobj\n"))
        return false;

    const QByteArray roots = " /Root " + QByteArray::number(catalogObject) + " 0 R /Info " +
                             QByteArray::number(infoObject) + " 0 R";
    if (!stream) {
        const qint64 table = m_written;
        QByteArray lines = "xref\n0 " + QByteArray::number(qsizetype(m_offsets.size() + 1)) +
                           "\n0000000000 65535 f \n";
        for (const qint64 offset : m_offsets) {
            // Each entry must be exactly 20 bytes, the blank before the line end included, since
            // readers find object n by multiplying.
            lines += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
            if (lines.size() > 60000) {
                if (!put(lines))
                    return false;
                lines.clear();
            }
        }
        return put(lines + "trailer\n<< /Size " +
                   QByteArray::number(qsizetype(m_offsets.size() + 1)) + roots +
                   " >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n");
    }

    // One entry per object: type, 8-byte offset, 2-byte generation; the
    // stream lists itself too.
    const int self = beginObject();
    const qint64 table = m_offsets.back();
    QByteArray entries;
    entries.reserve(qsizetype(m_offsets.size() + 1) * 11);
    auto entry = [&entries](quint8 type, quint64 offset, quint16 generation) {
        entries += char(type);
        char field[8];
        qToBigEndian(offset, field);
        entries.append(field, 8);
        char gen[2];
        qToBigEndian(generation, gen);
        entries.append(gen, 2);
    };
    entry(0, 0, 0xFFFF);
    for (const qint64 offset : m_offsets)
        entry(1, quint64(offset), 0);
    return put(QByteArray::number(self) + " 0 obj\n<< /Type /XRef /Size " +
               QByteArray::number(qsizetype(m_offsets.size() + 1)) + " /W [1 8 2]" + roots +
               " /Length " + QByteArray::number(entries.size()) + " >>\nstream\n") &&
           put(entries) &&
           put("\nendstream\nendobj\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n");
}
