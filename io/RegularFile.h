// Opening files for reading without the traps of special files: a FIFO's
// open waits for a writer, a device's open may act on the device, and a
// directory opens and then reads as empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Opens path for reading when it is a regular file (after symbolic links)
// and returns the descriptor; otherwise -1 with errno set (EISDIR for a
// directory, EINVAL for any other kind of file). A special file is never
// opened in blocking mode.
int OpenRegularFileDescriptor(const char* path);

// The same as a C stream in text mode; nullptr when refused. Fits
// OpenUserCoefFile.
std::FILE* OpenRegularFile(const char* path);

// Writes all `size` bytes, through interruptions and short writes; false
// with errno set when they cannot all be written.
bool WriteAll(int fd, const void* data, std::size_t size);

// What a file looked like when it was read.
struct stat;

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    // The same node, size and modification time: nobody has written it
    // since, though it may have been moved (which changes the change time).
    bool operator==(const FileStamp& o) const
    {
        return SameFile(o) && size == o.size && mtimeNs == o.mtimeNs;
    }
    // Not touched at all since: a rewrite that keeps size and modification
    // time (a copy that preserves times) still changes the change time.
    bool Untouched(const FileStamp& o) const { return *this == o && ctimeNs == o.ctimeNs; }
    // The same file (under another name or through a link), whatever it holds now.
    bool SameFile(const FileStamp& o) const { return device == o.device && inode == o.inode; }
};
// Both none, or both untouched.
inline bool Untouched(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b)
{
    return a ? b && a->Untouched(*b) : !b;
}
// Nothing when the name reaches nothing; of the name itself unless links
// are followed.
std::optional<FileStamp> StampOf(const std::string& path, bool followLinks = false);
// The stamp of what a stat call returned.
FileStamp StampFromStat(const struct stat& st);
