#ifndef JPEGQUALITY_H
#define JPEGQUALITY_H

// The two JPEG qualities the program writes with.
namespace JpegQuality {

// The smallest quality that keeps a template's flat colours true.
constexpr int reduced = 50;
// For printing: no visible blocks or colour shifts.
constexpr int high = 90;

} // namespace JpegQuality

#endif // JPEGQUALITY_H
