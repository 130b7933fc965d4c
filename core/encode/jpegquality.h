#ifndef JPEGQUALITY_H
#define JPEGQUALITY_H

// The two JPEG qualities the program writes with.
namespace JpegQuality {

// Very strong compression keeps hundreds of certificates small.
constexpr int reduced = 5;
// For printing: no visible blocks or colour shifts.
constexpr int high = 90;

} // namespace JpegQuality

#endif // JPEGQUALITY_H
