/*
 * Wraps one libharu document that grows a page per JPEG and is then serialised to a device or a
 * file. The constructor opens the document and sets its info strings; if that fails the handle
 * stays null, and adding pages or writing then returns false. Pages must be added before write(),
 * which refuses an empty document. Failures end in one stored error: fail() takes ready words,
 * failed() turns the codes left by libharu's handler into words and clears the library's error
 * state.
 */
#include "pdfwriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <hpdf.h>

#include <algorithm>
#include <cstdlib>

namespace {

// For error messages only; files are opened with the name as given.
QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

HPDF_Doc document(void *handle)
{
    return static_cast<HPDF_Doc>(handle);
}

// PDF dates carry the UTC offset as a sign plus unsigned hours and minutes. An offset of -12600
// seconds is -210 minutes, giving '-', 3 and 30.
HPDF_Date pdfDate(const QDateTime &when)
{
    const int offsetMinutes = when.offsetFromUtc() / 60;
    HPDF_Date date{};
    date.year = when.date().year();
    date.month = when.date().month();
    date.day = when.date().day();
    date.hour = when.time().hour();
    date.minutes = when.time().minute();
    date.seconds = when.time().second();
    date.ind = offsetMinutes == 0 ? 'Z' : (offsetMinutes > 0 ? '+' : '-');
    date.off_hour = std::abs(offsetMinutes) / 60;
    date.off_minutes = std::abs(offsetMinutes) % 60;
    return date;
}

} // namespace

PdfWriter::PdfWriter(const QString &title)
{
    // Captures nothing, so it converts to the plain function pointer libharu wants. The library
    // keeps the address of m_libraryError, so the object must stay where it is; copying is
    // deleted.
    const HPDF_Error_Handler recordError = [](HPDF_STATUS code, HPDF_STATUS detail,
                                              void *userData) {
        auto *error = static_cast<LibraryError *>(userData);
        error->code = code;
        error->detail = detail;
    };
    m_doc = HPDF_New(recordError, &m_libraryError);
    if (!m_doc) {
        fail(Error::StartFailed, QString());
        return;
    }
    // The chain below stops at the first refusal, so the recorded codes belong to that call. UTF
    // support has to be switched on before the UTF-8 encoder can be selected.
    const HPDF_Doc doc = document(m_doc);
    // Titles are people's names in any script: info strings go out as UTF-16.
    if (HPDF_UseUTFEncodings(doc) != HPDF_OK || HPDF_SetCurrentEncoder(doc, "UTF-8") != HPDF_OK ||
        HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, title.toUtf8().constData()) != HPDF_OK ||
        HPDF_SetInfoAttr(doc, HPDF_INFO_PRODUCER, producer.toUtf8().constData()) != HPDF_OK ||
        HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, pdfDate(QDateTime::currentDateTime())) !=
            HPDF_OK) {
        // Must come before the free, because it still resets the error on the live handle. Nulling
        // m_doc afterwards keeps the destructor from freeing it twice.
        failed(Error::PrepareFailed);
        HPDF_Free(doc);
        m_doc = nullptr;
    }
}

PdfWriter::~PdfWriter()
{
    if (m_doc)
        HPDF_Free(document(m_doc));
}

// Returns false so that callers can record and leave in one statement.
bool PdfWriter::fail(Error error, const QString &words)
{
    m_errorKind = error;
    m_error = words;
    return false;
}

// The code is padded to four hex digits and the detail is decimal: 0x25 with detail 0 reads
// "0x0025/0".
bool PdfWriter::failed(Error error)
{
    fail(error, QStringLiteral("0x%1/%2")
                    .arg(m_libraryError.code, 4, 16, QLatin1Char('0'))
                    .arg(m_libraryError.detail));
    // The library refuses every later call until its error is cleared.
    if (m_doc)
        HPDF_ResetError(document(m_doc));
    m_libraryError = {};
    return false;
}

// The image is stretched to the whole page, without regard to its proportions.
bool PdfWriter::addPage(const QByteArray &jpeg, const QSizeF &pagePoints)
{
    // Leaves the error alone, so the constructor's reason remains readable.
    if (!m_doc)
        return false;
    if (jpeg.isEmpty()) {
        return fail(Error::EmptyImage, QString());
    }
    const HPDF_Doc doc = document(m_doc);
    // Loaded before the page is created, so a rejected JPEG leaves no blank page behind.
    const HPDF_Image image = HPDF_LoadJpegImageFromMem(
        doc, reinterpret_cast<const HPDF_BYTE *>(jpeg.constData()), HPDF_UINT(jpeg.size()));
    if (!image)
        return failed(Error::NotAJpeg);
    const HPDF_Page page = HPDF_AddPage(doc);
    // A size with either side zero or negative counts as empty and falls back to the default page.
    const QSizeF size = pagePoints.isEmpty() ? QSizeF(pageWidth, pageHeight) : pagePoints;
    const auto width = HPDF_REAL(size.width());
    const auto height = HPDF_REAL(size.height());
    if (!page || HPDF_Page_SetWidth(page, width) != HPDF_OK ||
        HPDF_Page_SetHeight(page, height) != HPDF_OK ||
        HPDF_Page_DrawImage(page, image, 0, 0, width, height) != HPDF_OK)
        return failed(Error::PageFailed);
    ++m_pages;
    return true;
}

bool PdfWriter::addPageFromFile(const QString &fileName, const QSizeF &pagePoints)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(Error::SourceUnreadable,
                    QStringLiteral("%1: %2").arg(nativeName(fileName), file.errorString()));
    }
    return addPage(file.readAll(), pagePoints);
}

bool PdfWriter::write(QIODevice *device)
{
    if (!m_doc)
        return false;
    if (m_pages == 0) {
        return fail(Error::NoPages, QString());
    }
    const HPDF_Doc doc = document(m_doc);
    // Composes the whole PDF in libharu's memory stream, then rewinds it for reading.
    if (HPDF_SaveToStream(doc) != HPDF_OK || HPDF_ResetStream(doc) != HPDF_OK)
        return failed(Error::ComposeFailed);
    // Read exactly what is there: reading past the end counts as an error.
    HPDF_UINT32 remaining = HPDF_GetStreamSize(doc);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // A stream of 2.5 MiB leaves in pieces of 1, 1 and 0.5 MiB.
    while (remaining > 0) {
        HPDF_UINT32 size = std::min<HPDF_UINT32>(remaining, HPDF_UINT32(chunk.size()));
        const HPDF_STATUS status =
            HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE *>(chunk.data()), &size);
        // The call puts the bytes really read into size. End of stream is fine if it came with
        // data; zero bytes would loop for ever.
        if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || size == 0)
            return failed(Error::ReadBackFailed);
        if (device->write(chunk.constData(), size) != qint64(size)) {
            // A short write to a file sets no error of its own: the disk
            // took part of the data.
            const auto *file = qobject_cast<const QFileDevice *>(device);
            if (file && file->error() == QFileDevice::NoError)
                return fail(Error::ShortWrite, nativeName(file->fileName()));
            return fail(Error::WriteFailed, device->errorString());
        }
        remaining -= size;
    }
    return true;
}

bool PdfWriter::save(const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(Error::CreateFailed,
                    QStringLiteral("%1: %2").arg(nativeName(fileName), file.errorString()));
    }
    // Leaving without commit() makes QSaveFile discard its temporary file, and write() has already
    // stored the reason.
    if (!write(&file))
        return false;
    if (!file.commit()) {
        return fail(Error::SaveFailed,
                    QStringLiteral("%1: %2").arg(nativeName(fileName), file.errorString()));
    }
    return true;
}
