#ifndef NAMENORMALIZER_H
#define NAMENORMALIZER_H

#include <QString>

// Plain ASCII for the marked vowels and ñ/Ñ, underscores for blanks; every
// other character is left as it is.
QString normalizeName(const QString &name);

// The part of a certificate's file name that comes from the recipient's name:
// the normalised name with every character that some file system refuses
// (slashes, backslashes, < > : " | ? * and the controls) turned into
// underscores, so the file lands in the working directory and copies anywhere.
QString certificateFilePart(const QString &name);

// "Certificado_<part>.jpg", or "Certificado_<part>_<copy>.jpg" for copy 2 and
// later. The part is cut at a character boundary when needed so the whole
// name fits the 255 bytes (UTF-8) that file systems allow.
QString certificateFileName(const QString &filePart, int copy = 1);

#endif // NAMENORMALIZER_H
