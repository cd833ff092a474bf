// The user coefficient file: any text, read as the display pass reads it.
// The bytes go into an in-memory file so that the reader opens a real path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "UserCoefFile.h"

namespace {
int g_fd = -1;
std::string g_path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_fd = memfd_create("userdef.txt", 0);
    if (g_fd < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static double coef[1000];
    for (double& c : coef) c = -1;
    if (!ReadUserCoefFrom(g_path, coef)) std::abort();
    // Every entry is set: an empty file leaves 1000 zeros, not the old values.
    if (size == 0)
        for (double c : coef)
            if (c != 0) std::abort();
    return 0;
}
