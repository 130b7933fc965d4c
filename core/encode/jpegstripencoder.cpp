/*
 * Compresses a base canvas once, then builds files for canvases that differ from it in given areas
 * by recompressing just the MCU rows touched and splicing them into the base's bytes. This works
 * because each MCU row is a restart interval of its own, so its bytes don't depend on the rows
 * before it. prepare() has to succeed before encode() can give a file. Pixels outside the touched
 * rows come from the base, so a change left out of the dirty region doesn't show.
 */
#include "jpegstripencoder.h"

#include <QColorSpace>
#include <QLoggingCategory>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo is needed: its extended colour spaces read QImage rows without a copy"
#endif

namespace {

Q_LOGGING_CATEGORY(lcJpegStrip, "brevanto.pipeline.jpegstrip")

struct ErrorManager
{
    // Has to stay the first member: errorExit() casts libjpeg's pointer to it back to
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg doesn't expect this handler to return, so it jumps back into compress(), which frees the
// compressor and returns false.
void errorExit(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    qCWarning(lcJpegStrip, "libjpeg refused to encode: %s", message);
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void outputMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    qCDebug(lcJpegStrip, "libjpeg: %s", message);
}

// libjpeg writes straight into a QByteArray that doubles when full.
struct ByteArrayDestination
{
    jpeg_destination_mgr pub;
    QByteArray *out;
    // Must be above zero, since emptyOutputBuffer() grows by doubling; compress() gives at least
    // 4096.
    qsizetype initialSize;
};

void initDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->out->resize(dest->initialSize);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->out->data());
    dest->pub.free_in_buffer = size_t(dest->out->size());
}

// Runs when the buffer is full, so its whole size counts as used: 4096 bytes become 8192 and
// writing goes on at offset 4096. The pointer is taken anew because resize() may move the data.
boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const qsizetype used = dest->out->size();
    dest->out->resize(used * 2);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->out->data() + used);
    dest->pub.free_in_buffer = size_t(used);
    return TRUE;
}

// Cuts the unused tail: 8192 bytes with 1000 free end as 7192.
void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->out->resize(dest->out->size() - qsizetype(dest->pub.free_in_buffer));
}

bool isSupportedFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
        return true;
    default:
        return false;
    }
}

// The colour space that reads the format's rows as Qt's writer reads them:
// red, green and blue of each pixel, alpha ignored.
J_COLOR_SPACE colourSpaceOf(QImage::Format format)
{
    if (format == QImage::Format_RGB888)
        return JCS_RGB;
    // The 32-bit formats keep a pixel as 0xAARRGGBB, which lies in little-endian memory as blue,
    // green, red, alpha.
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
}

// The header size and where each MCU row's entropy-coded bytes end, in a
// file with one restart interval per MCU row. False when the file is not
// shaped so.
bool splitRows(const QByteArray &file, qsizetype &headerSize, QList<qsizetype> &rowEnds)
{
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype size = file.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    for (;;) {
        if (pos + 4 > size || data[pos] != 0xFF)
            return false;
        const int marker = data[pos + 1];
        // A segment's length counts its own two bytes but not the marker's, so a length of 16
        // moves on by 18.
        pos += 2 + ((data[pos + 2] << 8) | data[pos + 3]);
        if (marker == 0xDA)
            break;
    }
    headerSize = pos;
    rowEnds.clear();
    // Inside entropy-coded data 0xFF is followed by a stuffed 0x00 or a marker.
    for (; pos + 1 < size; ++pos) {
        if (data[pos] != 0xFF)
            continue;
        const uchar next = data[pos + 1];
        ++pos;
        if (next == 0x00)
            continue;
        if (next == 0xD9) {
            // `pos` is already on the marker's second byte; the row ends, exclusively, at the 0xFF
            // before it.
            rowEnds.append(pos - 1);
            return pos + 1 == size;
        }
        if (next < 0xD0 || next > 0xD7)
            return false;
        rowEnds.append(pos - 1);
    }
    return false;
}

} // namespace

// Members are filled in only once the base has been compressed and split, so a failure leaves the
// encoder reset.
bool JpegStripEncoder::prepare(const QImage &baseCanvas, int quality, int dotsPerMeter)
{
    *this = JpegStripEncoder();
    if (baseCanvas.isNull() || quality < 0 || quality > 100 ||
        !isSupportedFormat(baseCanvas.format()) || !baseCanvas.textKeys().isEmpty() ||
        baseCanvas.colorSpace().isValid()) {
        qCDebug(lcJpegStrip) << "no strip encoding for" << baseCanvas << "at quality" << quality;
        return false;
    }

    Settings settings;
    settings.quality = quality;
    // Dots per inch when the canvas's resolution is a whole number of them,
    // else dots per centimetre, as Qt's writer chooses.
    const int dpmX = dotsPerMeter > 0 ? dotsPerMeter : baseCanvas.dotsPerMeterX();
    const int dpmY = dotsPerMeter > 0 ? dotsPerMeter : baseCanvas.dotsPerMeterY();
    // How far each unit is from whole numbers, both axes added. 11811 dots per metre are 299.9994
    // per inch (0.0012 off in all) but 118.11 per centimetre (0.56 off, scaled to inches), so 300
    // per inch is stored.
    const qreal diffInch = qAbs(dpmX * 2.54 / 100. - qRound(dpmX * 2.54 / 100.)) +
                           qAbs(dpmY * 2.54 / 100. - qRound(dpmY * 2.54 / 100.));
    const qreal diffCm =
        (qAbs(dpmX / 100. - qRound(dpmX / 100.)) + qAbs(dpmY / 100. - qRound(dpmY / 100.))) * 2.54;
    if (diffInch < diffCm) {
        settings.densityUnit = 1;
        settings.xDensity = qRound(dpmX * 2.54 / 100.);
        settings.yDensity = qRound(dpmY * 2.54 / 100.);
    } else {
        settings.densityUnit = 2;
        settings.xDensity = (dpmX + 50) / 100;
        settings.yDensity = (dpmY + 50) / 100;
    }

    QByteArray base;
    int mcuRowHeight = 0;
    qsizetype headerSize = 0;
    QList<qsizetype> rowEnds;
    if (!compress(baseCanvas, 0, baseCanvas.height(), settings, base, &mcuRowHeight) ||
        !splitRows(base, headerSize, rowEnds) ||
        rowEnds.size() != (baseCanvas.height() + mcuRowHeight - 1) / mcuRowHeight)
        return false;

    m_settings = settings;
    m_base = base;
    m_headerSize = headerSize;
    m_rowEnds = rowEnds;
    m_mcuRowHeight = mcuRowHeight;
    m_size = baseCanvas.size();
    m_format = baseCanvas.format();
    return true;
}

QByteArray JpegStripEncoder::encode(const QImage &canvas, const QRect &dirty) const
{
    return encode(canvas, QRegion(dirty));
}

QByteArray JpegStripEncoder::encode(const QImage &canvas, const QRegion &dirty) const
{
    if (canvas.height() != m_size.height())
        return {};
    return encode(canvas, 0, dirty);
}

// `canvas` may be just a band of the image, starting at row `canvasTop`; `dirty` is in whole-image
// coordinates.
QByteArray JpegStripEncoder::encode(const QImage &canvas, int canvasTop, const QRegion &dirty) const
{
    if (!isPrepared() || canvas.width() != m_size.width() || canvas.format() != m_format ||
        canvas.height() == 0 || canvasTop < 0 || canvasTop + canvas.height() > m_size.height())
        return {};
    // The MCU rows each part touches, joined where they meet or overlap, so
    // fields far apart cost their own rows and not those between them.
    QList<std::pair<int, int>> spans;
    // bottom() is the last row inside the area: with 16-pixel MCU rows, pixel rows 30 to 39 give
    // the span 1 to 2.
    for (const QRect &part : dirty) {
        const QRect area = part & QRect(QPoint(0, 0), m_size);
        if (!area.isEmpty())
            spans.append({area.top() / m_mcuRowHeight, area.bottom() / m_mcuRowHeight});
    }
    if (spans.isEmpty())
        return m_base;
    // Sorted by first row, a span can only join the last one collected: 1-2 and 3-5 become 1-5.
    std::sort(spans.begin(), spans.end());
    QList<std::pair<int, int>> joined{spans.first()};
    for (const auto &span : spans) {
        if (span.first <= joined.last().second + 1)
            joined.last().second = std::max(joined.last().second, span.second);
        else
            joined.append(span);
    }

    // The base up to each strip, the strip's rows each after the restart
    // marker of its place in the whole image (RST0 comes before row 1), and
    // the base from the marker after the strip on, end of image included.
    QByteArray file;
    file.reserve(m_base.size() + m_base.size() / 8);
    qsizetype baseFrom = 0;
    for (const auto &[first, last] : joined) {
        const int top = first * m_mcuRowHeight;
        const int bottom = qMin((last + 1) * m_mcuRowHeight, m_size.height());
        // The band must hold the MCU rows whole, not just the dirty pixels: for pixel rows 30 to
        // 39 that is 16 to 47.
        if (top < canvasTop || bottom > canvasTop + canvas.height())
            return {};
        QByteArray strip;
        qsizetype stripHeaderSize = 0;
        QList<qsizetype> stripRowEnds;
        // The strip's header is dropped and its rows are decoded with the base's tables, so both
        // need the same settings.
        if (!compress(canvas, top - canvasTop, bottom - top, m_settings, strip) ||
            !splitRows(strip, stripHeaderSize, stripRowEnds) ||
            stripRowEnds.size() != last - first + 1)
            return {};
        const qsizetype headEnd = first > 0 ? m_rowEnds.at(first - 1) : m_headerSize;
        file.append(m_base.constData() + baseFrom, headEnd - baseFrom);
        qsizetype from = stripHeaderSize;
        for (int row = first; row <= last; ++row) {
            if (row > 0) {
                file.append(char(0xFF));
                // Restart markers count from 0 to 7 and start again: row 8 gets 0xD7, row 9 0xD0.
                // The strip's own count from its first row, so they can't be copied.
                file.append(char(0xD0 + (row - 1) % 8));
            }
            const qsizetype end = stripRowEnds.at(row - first);
            file.append(strip.constData() + from, end - from);
            // Skips the strip's own two-byte marker.
            from = end + 2;
        }
        baseFrom = m_rowEnds.at(last);
    }
    file.append(m_base.constData() + baseFrom, m_base.size() - baseFrom);
    return file;
}

bool JpegStripEncoder::compress(const QImage &image, int firstRow, int rows,
                                const Settings &settings, QByteArray &out, int *mcuRowHeight)
{
    // Everything that has a destructor lives before setjmp, so a longjmp from
    // libjpeg's error handler skips none.
    std::vector<JSAMPROW> rowPointers(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        rowPointers[size_t(i)] = const_cast<JSAMPROW>(image.constScanLine(firstRow + i));

    jpeg_compress_struct cinfo;
    ErrorManager errors;
    // Fills in the standard handlers, so the two replacements have to come after it.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.output_message = outputMessage;
    ByteArrayDestination dest;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.out = &out;
    // About what quality 5 needs for these rows, so the buffer seldom grows.
    dest.initialSize = qMax<qsizetype>(4096, qsizetype(image.width()) * rows / 32);

    // Set before the first libjpeg call that can fail; a later error lands here and leaves `out`
    // empty.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.clear();
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(rows);
    cinfo.in_color_space = colourSpaceOf(image.format());
    cinfo.input_components = cinfo.in_color_space == JCS_RGB ? 3 : 4;
    // Picks the file's colour space from the input's, which must be set by now, and resets the
    // density, which therefore follows.
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = UINT8(settings.densityUnit);
    cinfo.X_density = UINT16(settings.xDensity);
    cinfo.Y_density = UINT16(settings.yDensity);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    // Gives the one interval per MCU row that splitRows() relies on.
    cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // The sampling maximum is known only after jpeg_start_compress(); a factor of 2 gives 16 pixel
    // rows.
    if (mcuRowHeight)
        *mcuRowHeight = cinfo.max_v_samp_factor * DCTSIZE;
    while (cinfo.next_scanline < cinfo.image_height) {
        jpeg_write_scanlines(&cinfo, rowPointers.data() + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
    }
    // Flushes the last bytes and calls termDestination(); until then `out` still has its spare
    // tail.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
