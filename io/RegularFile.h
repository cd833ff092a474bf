// Opening files for reading without the traps of special files: a FIFO's
// open waits for a writer, a device's open may act on the device, and a
// directory opens and then reads as empty.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>

// Opens path for reading when it is a regular file (after symbolic links)
// and returns the descriptor; otherwise -1 with errno set (EISDIR for a
// directory, EINVAL for any other kind of file). A special file is never
// opened in blocking mode.
int OpenRegularFileDescriptor(const char* path);

// The same as a C stream in text mode; nullptr when refused. Fits
// OpenUserCoefFile.
std::FILE* OpenRegularFile(const char* path);

// Which file a name reaches (after symbolic links): the same file under
// another name or through a link has the same identity.
struct FileNode {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const FileNode&) const = default;
};
// Nothing when the name reaches no file.
std::optional<FileNode> IdentityOf(const char* path);
