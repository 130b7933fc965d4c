#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

// How the process asks the system for memory. A certificate batch touches
// images of 35 MB and more; on Linux each fresh 4 KB page costs a fault,
// and in a virtual machine a fault costs several microseconds, which made
// up about half of the time before the first certificate. glibc's malloc
// can back its large blocks with 2 MB pages, but it reads that choice only
// when the program starts.
namespace ProcessMemory {

// Called first thing in main(), before any thread exists. On Linux with
// glibc and large pages on offer, starts the program again at once (the
// same process, arguments and environment) with malloc's large pages
// turned on, unless GLIBC_TUNABLES already says either way
// ("glibc.malloc.hugetlb=0" keeps the program as it is). Elsewhere, and
// when the restart fails, it returns and the program runs as before. The
// restarted process keeps the name ps and top show for it.
void useLargePages(char *argv[]);

// Whether this build and this system can have them: Linux, glibc's own
// malloc (not a sanitizer's) and a kernel that offers large pages.
bool largePagesAvailable();

// Whether malloc was asked for large pages when this process started.
bool largePagesRequested();

} // namespace ProcessMemory

#endif // PROCESSMEMORY_H
