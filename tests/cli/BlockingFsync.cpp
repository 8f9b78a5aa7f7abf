// Loaded into a loopcraft-cli run (LD_PRELOAD) to hold it at the moment an output's temporary
// file is written whole but not yet in place: fsync reports on the descriptor named by
// LOOPCRAFT_TEST_READY_FD and then waits for the signal the test sends.
#include <dlfcn.h>
#include <cstdlib>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    const char* ready = std::getenv("LOOPCRAFT_TEST_READY_FD");
    if (ready == nullptr) {
        using Fsync = int (*)(int);
        return reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"))(fd);
    }
    const char byte = 1;
    if (::write(std::atoi(ready), &byte, 1) == 1)
        for (;;)
            ::pause();
    std::_Exit(125);
}
