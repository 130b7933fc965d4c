/*
 * Draws QR codes into grayscale images and finds the text of those in a given picture. The two
 * directions share no state: drawing asks libqrencode for a module matrix and scales it up by
 * hand, reading hands zbar a packed grayscale copy and collects what it decodes. Each library
 * object sits in a unique_ptr with its own free function, so early returns release it. Failure
 * shows as a null image or an empty list.
 */
#include "qrcode.h"

#include <qrencode.h>
#include <zbar.h>

#include <memory>

namespace {

constexpr int quietZone = 4;

} // namespace

QImage QrCode::image(const QString &text, int moduleSize)
{
    if (moduleSize < 1)
        return {};
    // Case-sensitive, or libqrencode upper-cases the address before the "#".
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return {};
    // The width counts modules without any quiet zone, which is added here on both sides. The
    // smallest code has 21 modules, so with moduleSize 4 the side is (21 + 8) * 4 = 116 pixels.
    const int modules = code->width;
    const int side = (modules + 2 * quietZone) * moduleSize;
    QImage picture(side, side, QImage::Format_Grayscale8);
    picture.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only the lowest bit of each byte tells black from white; the others carry
            // libqrencode's notes on the module's role.
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < moduleSize; ++dy) {
                uchar *line = picture.scanLine((y + quietZone) * moduleSize + dy);
                std::fill_n(line + (x + quietZone) * moduleSize, moduleSize, uchar(0));
            }
        }
    }
    return picture;
}

QStringList QrCode::read(const QImage &image)
{
    using namespace zbar; // its C interface, which the header puts there for C++
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    // zbar wants the rows packed, without the padding QImage may add.
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::copy_n(gray.constScanLine(y), width, pixels.data() + qsizetype(y) * width);

    const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
        zbar_image_scanner_create(), zbar_image_scanner_destroy);
    // Everything is switched off first and QR codes on afterwards; in the other order the first
    // call would disable them too.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> frame(zbar_image_create(),
                                                                             zbar_image_destroy);
    zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame.get(), unsigned(width), unsigned(height));
    // With no cleanup handler zbar neither copies nor frees the buffer, so `pixels` must outlive
    // `frame`, as its earlier declaration ensures.
    zbar_image_set_data(frame.get(), pixels.constData(), static_cast<unsigned long>(pixels.size()),
                        nullptr);

    QStringList texts;
    // Zero means that nothing was found and a negative value that the scan failed; both give an
    // empty list.
    if (zbar_scan_image(scanner.get(), frame.get()) <= 0)
        return texts;
    for (const zbar_symbol_t *symbol = zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        texts += QString::fromUtf8(zbar_symbol_get_data(symbol),
                                   qsizetype(zbar_symbol_get_data_length(symbol)));
    }
    return texts;
}
