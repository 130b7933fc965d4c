#ifndef PLATFORMLOOK_H
#define PLATFORMLOOK_H

// Gives the application the look its fixed-geometry forms were laid out for:
// the "WindowsVista" style where it exists, and elsewhere a default UI font as
// wide as Windows' own, so that no caption of the form is clipped.
void applyPlatformLook();

#endif // PLATFORMLOOK_H
