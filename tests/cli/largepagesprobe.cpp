// What a program sees after ProcessMemory::useLargePages(): its arguments,
// malloc's settings and the name the system shows for it, printed once.
#include "processmemory.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    ProcessMemory::useLargePages(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("available=%d\n", int(ProcessMemory::largePagesAvailable()));
    std::printf("requested=%d\n", int(ProcessMemory::largePagesRequested()));
    std::printf("tunables=%s\n", tunables ? tunables : "(none)");
    for (int i = 1; i < argc; ++i)
        std::printf("argument=%s\n", argv[i]);
    char name[64] = {};
    if (std::FILE *comm = std::fopen("/proc/self/comm", "r")) {
        if (!std::fgets(name, sizeof name, comm))
            name[0] = '\0';
        std::fclose(comm);
    }
    std::printf("name=%s", name);
    return 0;
}
