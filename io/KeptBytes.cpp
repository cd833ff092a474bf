/*
 * Keeps a block of bytes either in an open, unlinked file or in a vector, and fd_ tells which: -1
 * means the vector. The constructor gets a place from Folder, a descriptor from NamelessFile and
 * falls back to memory if either that or the writing fails. Read works by offset and changes
 * nothing, so it can be repeated.
 */
#include "KeptBytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "RegularFile.h"

namespace {

std::string testFolder;

// The user's cache folder for this program, made when missing (mode 700).
std::string Folder()
{
    if (!testFolder.empty()) return testFolder;
    std::string base;
    // Only absolute paths count, as a relative one would depend on the current directory.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') base = x;
    else if (const char* h = std::getenv("HOME"); h && h[0] == '/') base = std::string(h) + "/.cache";
    else return {};
    ::mkdir(base.c_str(), 0700);
    // The mkdir results are ignored: the folder usually exists, and a real failure shows when the
    // file is opened.
    const std::string folder = base + "/pelmora-amber";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

// A file without a name in the folder, or -1.
int NamelessFile(const std::string& folder)
{
    if (folder.empty()) return -1;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, its name gone at once.
    std::string name = folder + "/undo-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // mkostemp has put the real name in place of the X's.
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

} // namespace

KeptBytes::KeptBytes(std::vector<unsigned char> bytes) : size_(bytes.size())
{
    fd_ = NamelessFile(Folder());
    if (fd_ >= 0 && WriteAll(fd_, bytes.data(), bytes.size())) return;
    // Closing drops a half-written file. The bytes have not been moved yet, so memory_ receives
    // all of them.
    Close();
    memory_ = std::move(bytes);
}

KeptBytes::~KeptBytes() { Close(); }

// The source is left with -1, so its destructor does not close the descriptor taken over here.
KeptBytes::KeptBytes(KeptBytes&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)), memory_(std::move(o.memory_))
{
}

KeptBytes& KeptBytes::operator=(KeptBytes&& o) noexcept
{
    if (this != &o) {
        Close();
        fd_ = std::exchange(o.fd_, -1);
        size_ = std::exchange(o.size_, 0);
        memory_ = std::move(o.memory_);
    }
    return *this;
}

void KeptBytes::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::vector<unsigned char> KeptBytes::Read() const
{
    if (fd_ < 0) return memory_;
    std::vector<unsigned char> out(size_);
    std::size_t done = 0;
    while (done < size_) {
        // pread may return less than asked, so each pass continues at done.
        const ssize_t r = ::pread(fd_, out.data() + done, size_ - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw std::runtime_error(std::strerror(errno));
        if (r == 0) throw std::runtime_error(std::strerror(EIO)); // cut short behind our back
        done += static_cast<std::size_t>(r);
    }
    return out;
}

void KeptBytes::SetFolderForTests(const std::string& folder) { testFolder = folder; }
