#ifndef CERTIFICATESCAN_H
#define CERTIFICATESCAN_H

#include <QList>
#include <QString>

// Finds the signed codes in a certificate file: a JPEG or PNG picture, or a
// PDF whose pages carry JPEG images as they are (DCT streams), as the
// program's PDFs do. A PDF is read one image at a time from a mapping of the
// file, so a combined PDF of thousands of pages costs one page of memory.
namespace CertificateScan {

enum class Error {
    None,
    Unreadable,  // the file does not open
    NotAPicture, // neither a picture Qt reads nor a PDF with a JPEG image in it
};

struct Code
{
    // The PDF image it was found in, counted from 1 in file order; 0 in a picture.
    int image = 0;
    QString text;
};

// Every QR code whose text holds a certificate payload ("BRV1:"), in file
// order; other QR codes are left out. A picture, or a PDF image, with no
// such code gives one Code with an empty text, so a page of a combined PDF
// without its code is told, not passed over. Empty only with an error.
QList<Code> codes(const QString &path, Error *error);

} // namespace CertificateScan

#endif // CERTIFICATESCAN_H
