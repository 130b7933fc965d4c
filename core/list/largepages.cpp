/*
 * Asks Linux to back the whole pages inside a large buffer with huge pages; on other platforms it
 * does nothing.
 */
#include "largepages.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace LargePages {

void prefer(const void *data, qsizetype bytes)
{
#ifdef Q_OS_LINUX
    constexpr qsizetype large = 8 * 1024 * 1024;
    if (bytes < large)
        return;
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, and rounding both ends inward leaves neighbouring memory
    // out: with 4096-byte pages, a start of 5000 becomes 8192 and an end of 9000000 becomes
    // 8998912.
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace LargePages
