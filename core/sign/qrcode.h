#ifndef QRCODE_H
#define QRCODE_H

#include <QImage>
#include <QString>
#include <QStringList>

// QR codes made with libqrencode and read with zbar.
namespace QrCode {

// Black modules of `moduleSize` pixels on white, error correction level M,
// with the quiet zone of four modules that readers need around a code. Null
// when the text does not fit in a QR code.
QImage image(const QString &text, int moduleSize);
// The text of every QR code in the picture, in the order zbar finds them.
QStringList read(const QImage &image);

} // namespace QrCode

#endif // QRCODE_H
