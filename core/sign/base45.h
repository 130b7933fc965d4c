#ifndef BASE45_H
#define BASE45_H

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Base45 as RFC 9285 defines it: every character is one of the 45 that a QR
// code's alphanumeric mode carries, so a payload costs 5.5 bits a character
// there instead of the 8 of byte mode.
namespace Base45 {

QByteArray encode(QByteArrayView bytes);
// Nothing for a character outside the alphabet, a lone trailing character or
// a group whose value passes what its bytes can hold.
std::optional<QByteArray> decode(QByteArrayView text);

} // namespace Base45

#endif // BASE45_H
