#include "PictureFolder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A change to a folder in the same tick of its clock as our reading of it
// leaves its time unchanged; a reading that close to the folder's last
// change is not trusted.
constexpr long long kUnsureNs = 2'000'000'000;

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// `error`: why the folder could not be listed, 0 when it could or when it
// is gone (a folder that went away has no pictures).
std::vector<QByteArray> ListPictures(const QByteArray& folder, int& error)
{
    std::vector<QByteArray> names;
    error = 0;
    const auto failed = [&] {
        if (errno != ENOENT && errno != ENOTDIR) error = errno;
    };
    // Opened as a descriptor first: close-on-exec, and made by this thread in
    // the thread checker's eyes (it follows open, not opendir, so a number a
    // decoding thread closed just before would look shared).
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        failed();
        return names;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        failed();
        ::close(dirFd);
        return names;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!IsWalkedPictureName(name)) continue;
        // Regular files only, after symbolic links; a folder or FIFO named
        // like a picture is not one.
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.push_back(name);
        errno = 0;
    }
    if (errno != 0) failed();
    ::closedir(dir);
    return names;
}

} // namespace

PictureFolder::PictureFolder(const QLocale& locale) : order_(locale) {}

void PictureFolder::Follow(const QByteArray& nativePath)
{
    QByteArray path = nativePath;
    if (!path.startsWith('/')) path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    if (!active_ || folder != folder_) {
        listed_ = false;
        listErrorTold_ = false;
    }
    folder_ = folder;
    current_ = order_.MakeEntry(path.mid(slash + 1));
    active_ = true;
}

void PictureFolder::Leave()
{
    active_ = false;
    listed_ = false;
    listError_ = 0;
    listErrorTold_ = false;
    current_.reset();
    list_.clear();
}

void PictureFolder::Refresh()
{
    struct stat st {};
    const bool seen = ::stat(folder_.constData(), &st) == 0;
    if (listed_ && seen && st.st_dev == dev_ && st.st_ino == ino_ && Ns(st.st_mtim) == Ns(mtime_) &&
        Ns(listedAt_) - Ns(mtime_) > kUnsureNs)
        return;
    ::clock_gettime(CLOCK_REALTIME, &listedAt_);
    std::vector<QByteArray> names = ListPictures(folder_, listError_);
    list_.clear();
    list_.reserve(names.size());
    for (const QByteArray& n : names) list_.push_back(order_.MakeEntry(n));
    std::sort(list_.begin(), list_.end(),
              [this](const PictureOrder::Entry& a, const PictureOrder::Entry& b) { return order_.Less(a, b); });
    listed_ = seen && listError_ == 0;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    mtime_ = st.st_mtim;
}

bool PictureFolder::TellListError()
{
    if (listError_ == 0 || listErrorTold_) return false;
    listErrorTold_ = true;
    return true;
}

QByteArray PictureFolder::PathOf(const QByteArray& name) const { return folder_ + name; }

QByteArray PictureFolder::CurrentPath() const { return current_ ? PathOf(current_->name) : QByteArray(); }

std::vector<QByteArray> PictureFolder::Names()
{
    std::vector<QByteArray> names;
    if (active_) {
        Refresh();
        for (const auto& e : list_) names.push_back(e.name);
    }
    return names;
}

std::size_t PictureFolder::UpperIndex() const
{
    const auto less = [this](const PictureOrder::Entry& a, const PictureOrder::Entry& b) { return order_.Less(a, b); };
    return static_cast<std::size_t>(std::upper_bound(list_.begin(), list_.end(), *current_, less) - list_.begin());
}

std::size_t PictureFolder::CurrentIndex() const
{
    const std::size_t upper = UpperIndex();
    if (upper > 0 && list_[upper - 1].name == current_->name) return upper - 1;
    return static_cast<std::size_t>(-1);
}

std::optional<QByteArray> PictureFolder::Target(Step step)
{
    if (!active_) return std::nullopt;
    Refresh();
    if (list_.empty()) return std::nullopt;
    const std::size_t upper = UpperIndex();
    const bool onIt = CurrentIndex() != static_cast<std::size_t>(-1);
    // Pictures before the position: all below upper, less the current one.
    const std::size_t before = onIt ? upper - 1 : upper;
    switch (step) {
    case Step::Next:
        if (upper >= list_.size()) return std::nullopt;
        return PathOf(list_[upper].name);
    case Step::Previous:
        if (before == 0) return std::nullopt;
        return PathOf(list_[before - 1].name);
    case Step::First:
        if (onIt && before == 0) return std::nullopt;
        return PathOf(list_.front().name);
    case Step::Last:
        if (onIt && upper == list_.size()) return std::nullopt;
        return PathOf(list_.back().name);
    }
    return std::nullopt;
}

std::vector<QByteArray> PictureFolder::Neighbours()
{
    std::vector<QByteArray> out;
    for (Step s : {Step::Next, Step::Previous})
        if (auto p = Target(s)) out.push_back(*p);
    return out;
}
