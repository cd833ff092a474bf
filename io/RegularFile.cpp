/*
 * Opens files for reading only when they are regular ones, stamps files from their stat data, and
 * writes whole buffers to a descriptor. The stream opener builds on the descriptor opener, and
 * both stamp functions share one conversion. Failures are reported through errno, so cleanup steps
 * take care not to lose it.
 */
#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool Regular(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return true;
    // The stat call succeeded and set no error, so the refusal supplies one for the caller to pass
    // on.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}
} // namespace

int OpenRegularFileDescriptor(const char* path)
{
    // Looked at first, so that a device is not opened at all; then opened
    // without blocking and looked at again, in case the name changed between.
    struct stat st {};
    if (::stat(path, &st) != 0 || !Regular(st)) return -1;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Non-blocking mode was wanted for the open alone; it is cleared so that later reads behave as
    // usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !Regular(st) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFile(const char* path)
{
    const int fd = OpenRegularFileDescriptor(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        // On success the stream owns fd; here it is still ours to close, and close may change
        // errno.
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

FileStamp StampFromStat(const struct stat& st)
{
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    // 2 s and 5 ns become 2000000005.
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::optional<FileStamp> StampOf(const std::string& path, bool followLinks)
{
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return StampFromStat(st);
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO; // nothing written, and no reason given
            return false;
        }
        // After a short write of 4 out of 10 bytes, the loop goes on with the remaining 6.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
