#include "processmemory.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <fstream>
#include <sys/prctl.h>
#include <unistd.h>
#define BREVANTO_TUNE_MALLOC 1
#endif

// Sanitizers bring their own allocator, which ignores glibc's settings.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef BREVANTO_TUNE_MALLOC
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#undef BREVANTO_TUNE_MALLOC
#endif
#endif

namespace ProcessMemory {

namespace {

constexpr char tunables[] = "GLIBC_TUNABLES";
constexpr char hugePages[] = "glibc.malloc.hugetlb";

#ifdef BREVANTO_TUNE_MALLOC
// Started again through /proc/self/exe, the process is named "exe" by the
// kernel, and so in ps and top; it takes back the name it was started
// under, which argv[0] still carries.
void keepName(const char *argv0)
{
    char name[16] = {};
    if (!argv0 || ::prctl(PR_GET_NAME, name) != 0 || std::strcmp(name, "exe") != 0)
        return;
    const char *slash = std::strrchr(argv0, '/');
    ::prctl(PR_SET_NAME, slash ? slash + 1 : argv0);
}
#endif

} // namespace

bool largePagesAvailable()
{
#ifdef BREVANTO_TUNE_MALLOC
    // "never" in the kernel's setting would make the restart pointless.
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return setting && modes.find("[never]") == std::string::npos;
#else
    return false;
#endif
}

void useLargePages(char *argv[])
{
#ifdef BREVANTO_TUNE_MALLOC
    keepName(argv ? argv[0] : nullptr);
    const char *current = std::getenv(tunables);
    if ((current && std::strstr(current, hugePages)) || !argv || !argv[0] || !largePagesAvailable())
        return;
    const std::string previous = current ? current : "";
    const std::string wanted =
        (previous.empty() ? std::string() : previous + ':') + hugePages + "=1";
    if (::setenv(tunables, wanted.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again: the program goes on as it is, and what it starts
    // sees the environment it was given.
    if (current)
        ::setenv(tunables, previous.c_str(), 1);
    else
        ::unsetenv(tunables);
#else
    Q_UNUSED(argv);
#endif
}

bool largePagesRequested()
{
    const char *current = std::getenv(tunables);
    if (!current)
        return false;
    const char *setting = std::strstr(current, hugePages);
    return setting && std::strncmp(setting + sizeof(hugePages) - 1, "=1", 2) == 0;
}

} // namespace ProcessMemory
