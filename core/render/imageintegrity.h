#ifndef IMAGEINTEGRITY_H
#define IMAGEINTEGRITY_H

#include <QString>

// Whether an image file is whole. Qt's readers hand back a picture for a
// JPEG cut short or damaged (grey where the data ends) and only warn; a
// template like that would print grey certificates.
namespace ImageIntegrity {

// True when the decoder reports the file as truncated or corrupt: a JPEG
// whose data ends early or does not decode cleanly, a PNG without its end.
// Files of other formats, and files it cannot open, are left to the reader.
bool isDamaged(const QString &path);

} // namespace ImageIntegrity

#endif // IMAGEINTEGRITY_H
