/*
 * Moves files into a trash directory, puts them back, and deletes them outright. A move resolves
 * the path, picks a trash on the file's own device, claims a free name by creating its info file,
 * writes and flushes that record, and then renames the file into files/. Until that rename
 * succeeds, each failure path after the claim removes the info file again. Restoring runs the
 * other way: the file is renamed back first and its info file removed last. Nothing is copied, so
 * source and trash must share a file system.
 */
#include "Trash.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegularFile.h"

namespace {

std::string Errno(int e) { return std::strerror(e); }

std::string DirName(const std::string& path)
{
    // "a.jpg" gives ".", "/a.jpg" gives "/", and "/x/a.jpg" gives "/x".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name)
{
    // The root already ends in a slash, so adding another would give "//name".
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The absolute name with the folder's links resolved; the last part stays
// as it is (a link is trashed as a link).
std::optional<std::string> Absolute(const std::string& path)
{
    char buf[PATH_MAX];
    if (!realpath(DirName(path).c_str(), buf)) return std::nullopt;
    return Join(buf, BaseName(path));
}

std::optional<dev_t> DeviceOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// A private directory, made when missing; an existing one must be a real
// directory (not a link).
bool EnsureDir(const std::string& path, mode_t mode)
{
    // Trying mkdir first leaves no gap between a check and the creation. The mode applies to a new
    // directory; an existing one keeps its own.
    if (mkdir(path.c_str(), mode) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureDirs(const std::string& path, mode_t mode)
{
    // Goes through the prefixes from the top: "/a/b" is tried as "/a", then "/a/b". Starting at 1
    // skips the empty prefix before the leading slash. EEXIST is accepted because another process
    // may create the same folder between stat and mkdir.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            struct stat st;
            if (stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
                continue;
            }
            if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

std::string DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, here and for HOME, since the result would depend on the current
    // directory. The password database is the last resort.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        if (const passwd* pw = getpwuid(getuid())) h = pw->pw_dir ? pw->pw_dir : "";
    }
    return h.empty() ? std::string() : h + "/.local/share";
}

// The home trash's device: of the trash, or of its nearest folder that exists.
std::optional<dev_t> HomeTrashDevice(const std::string& trash)
{
    // A trash not made yet would be created on the device of its nearest existing ancestor, so
    // that device answers for it.
    for (std::string p = trash; !p.empty(); p = DirName(p)) {
        if (auto d = DeviceOf(p)) return d;
        // DirName("/") is "/" again, so without this the loop would not end.
        if (p == "/") break;
    }
    return std::nullopt;
}

// The top directory of the file system a folder lives on.
std::string TopDirOf(const std::string& folder, dev_t dev)
{
    std::string dir = folder;
    while (dir != "/") {
        const std::string up = DirName(dir);
        const auto d = DeviceOf(up);
        // A parent on another device means dir is the mount point: with a disk mounted at
        // /mnt/usb, the folder /mnt/usb/photos leads to /mnt/usb.
        if (!d || *d != dev) break;
        dir = up;
    }
    return dir;
}

// An empty topDir also decides how MoveToTrash records the original path.
struct Place {
    std::string dir;     // holds files/ and info/
    std::string topDir;  // "" for the home trash: Path is absolute there
};

// The trash for a file at an absolute path on device dev; made when missing.
std::optional<Place> TrashFor(const std::string& path, dev_t dev, bool make)
{
    const std::string dataHome = DataHome();
    if (!dataHome.empty()) {
        const std::string home = dataHome + "/Trash";
        const auto hd = HomeTrashDevice(home);
        // The home trash serves only files on its own device, because rename cannot cross file
        // systems.
        if (hd && *hd == dev) {
            if (make && !(EnsureDirs(dataHome, 0700) && EnsureDir(home, 0700) && EnsureDir(home + "/files", 0700) &&
                          EnsureDir(home + "/info", 0700)))
                return std::nullopt;
            return Place{home, ""};
        }
    }
    const std::string top = TopDirOf(DirName(path), dev);
    const std::string uid = std::to_string(getuid());
    auto ready = [make](const std::string& dir) {
        // A mere lookup touches nothing on disk, so the place it reports may not exist yet.
        if (!make) return true;
        return EnsureDir(dir, 0700) && EnsureDir(dir + "/files", 0700) && EnsureDir(dir + "/info", 0700);
    };
    // An administrator's shared .Trash: a real directory with the sticky bit.
    const std::string shared = Join(top, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        // When the user's folder in the shared trash cannot be prepared, the search falls through
        // to the user's own top-level one.
        if (ready(mine)) return Place{mine, top};
    }
    const std::string own = Join(top, ".Trash-" + uid);
    if (lstat(own.c_str(), &st) == 0) {
        // lstat does not follow a link, so a link under this name is refused, as is a directory
        // belonging to another user.
        if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    } else if (!make) {
        return Place{own, top};
    }
    if (ready(own)) return Place{own, top};
    return std::nullopt;
}

// Percent-encoding of a path: everything but unreserved characters and '/'.
std::string PercentEncoded(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that the shift gives an index from 0 to 15: a space (0x20)
    // becomes "%20", and the byte 0xE3 becomes "%E3".
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "name.jpg", "name.2.jpg", "name.3.jpg" ...; a name without an extension
// (or a hidden one without another dot) gets the number at its end.
std::string Numbered(const std::string& name, int n, const char* open, const char* close)
{
    if (n <= 1) return name;
    // The last dot counts: "a.tar.gz" with number 2 becomes "a.tar.2.gz" in the trash style and
    // "a.tar (2).gz" in the style of FreeNameBeside.
    const auto dot = name.find_last_of('.');
    const std::string number = open + std::to_string(n) + close;
    if (dot == std::string::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

// Renames without replacing anything: EEXIST when the target has a name.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link claims the name atomically.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    // If the old name cannot be removed, the new link is taken away again, so the file does not
    // end up with two names.
    if (unlink(from.c_str()) != 0) {
        const int e = errno;
        unlink(to.c_str());
        return e;
    }
    return 0;
}

} // namespace

std::string TrashDirectoryFor(const std::string& path)
{
    const auto abs = Absolute(path);
    struct stat st;
    if (!abs || lstat(abs->c_str(), &st) != 0) return {};
    const auto place = TrashFor(*abs, st.st_dev, false);
    return place ? place->dir : std::string();
}

TrashOutcome MoveToTrash(const std::string& path, const std::optional<FileStamp>& expected)
{
    TrashOutcome out;
    const auto abs = Absolute(path);
    struct stat st;
    if (!abs || lstat(abs->c_str(), &st) != 0) {
        out.status = TrashOutcome::Changed;
        out.detail = Errno(errno);
        return out;
    }
    // The comparison leaves out the change time, so a file that was merely renamed since the stamp
    // was taken still matches.
    if (expected && !(StampFromStat(st) == *expected)) {
        out.status = TrashOutcome::Changed;
        return out;
    }
    const auto place = TrashFor(*abs, st.st_dev, true);
    if (!place) {
        out.status = TrashOutcome::NoTrash;
        out.detail = Errno(errno);
        return out;
    }
    // The info file claims the name first; a name taken in files/ by
    // something without an info file is passed over too.
    const std::string name = BaseName(*abs);
    std::string claimed, infoPath, target;
    int fd = -1;
    for (int n = 1; n < 100000 && fd < 0; ++n) {
        claimed = Numbered(name, n, ".", "");
        infoPath = place->dir + "/info/" + claimed + ".trashinfo";
        // O_EXCL makes creation fail when the name exists, so two programs trashing "a.jpg" at
        // once cannot both claim it; the loser goes on to "a.2.jpg".
        fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            out.status = TrashOutcome::NoTrash;
            out.detail = Errno(errno);
            return out;
        }
        target = place->dir + "/files/" + claimed;
        struct stat taken;
        // lstat also sees a dangling link as taken. The claim is then withdrawn and fd reset,
        // which keeps the loop going with the next number.
        if (lstat(target.c_str(), &taken) == 0) {
            close(fd);
            unlink(infoPath.c_str());
            fd = -1;
        }
    }
    // The status keeps its initial value, Failed.
    if (fd < 0) {
        out.detail = "no free name in the trash";
        return out;
    }
    std::string recorded = *abs;
    if (!place->topDir.empty()) {
        // With topDir "/mnt/usb", "/mnt/usb/a/b.jpg" is recorded as "a/b.jpg". For "/" the top is
        // itself the separator, so just one character is dropped.
        recorded = place->topDir == "/" ? abs->substr(1) : abs->substr(place->topDir.size() + 1);
    }
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncoded(recorded) + "\nDeletionDate=" + date + "\n";
    // The record is flushed before the file moves, so that a trashed file has the information
    // needed to put it back.
    const bool written = WriteAll(fd, info.data(), info.size()) && fsync(fd) == 0;
    const int writeError = errno;
    // close comes first in the condition so that it runs even after a failed write; it may change
    // errno, hence the copy above.
    if (close(fd) != 0 || !written) {
        unlink(infoPath.c_str());
        out.status = TrashOutcome::NoTrash;
        out.detail = Errno(written ? errno : writeError);
        return out;
    }
    // Once more just before the move: the file may have changed meanwhile.
    if (expected) {
        const auto now2 = StampOf(*abs);
        if (!now2 || !(*now2 == *expected)) {
            unlink(infoPath.c_str());
            out.status = TrashOutcome::Changed;
            return out;
        }
    }
    // A plain rename replaces an existing target, so this relies on the claimed name and the lstat
    // check above.
    if (rename(abs->c_str(), target.c_str()) != 0) {
        const int e = errno;
        unlink(infoPath.c_str());
        // Errors that speak against this trash, EXDEV (another file system) among them, become
        // NoTrash; a file that has vanished counts as Changed.
        out.status = (e == EACCES || e == EPERM || e == EROFS || e == EXDEV) ? TrashOutcome::NoTrash
                     : e == ENOENT                                           ? TrashOutcome::Changed
                                                                             : TrashOutcome::Failed;
        out.detail = Errno(e);
        return out;
    }
    out.status = TrashOutcome::Moved;
    out.file = {*abs, target, infoPath};
    return out;
}

RestoreOutcome RestoreFromTrash(const TrashedFile& file, const std::string& as)
{
    RestoreOutcome out;
    // Set before any check, so the caller has the intended path in every outcome.
    out.restoredPath = as.empty() ? file.originalPath : as;
    struct stat st;
    // Checked separately because the rename also gives ENOENT when the destination folder is
    // missing; that case ends as Failed, not Gone.
    if (lstat(file.trashedPath.c_str(), &st) != 0) {
        out.status = RestoreOutcome::Gone;
        out.detail = Errno(errno);
        return out;
    }
    const int e = RenameNoReplace(file.trashedPath, out.restoredPath);
    if (e == EEXIST) {
        out.status = RestoreOutcome::NameTaken;
        return out;
    }
    if (e != 0) {
        out.status = RestoreOutcome::Failed;
        out.detail = Errno(e);
        return out;
    }
    // The result is ignored: the file is already back, and a leftover info file does not undo
    // that.
    unlink(file.infoPath.c_str());
    out.status = RestoreOutcome::Restored;
    return out;
}

std::string FreeNameBeside(const std::string& path)
{
    const std::string dir = DirName(path), name = BaseName(path);
    for (int n = 2; n < 100000; ++n) {
        const std::string candidate = Join(dir, Numbered(name, n, " (", ")"));
        struct stat st;
        // Only ENOENT shows that a name is free; another error, such as a folder that may not be
        // searched, does not. The name is not reserved, so RestoreFromTrash can still answer
        // NameTaken for it.
        if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
    }
    return {};
}

std::string DeleteForGood(const std::string& path, const std::optional<FileStamp>& expected)
{
    struct stat st;
    // lstat and unlink both act on a link itself, so its target stays.
    if (lstat(path.c_str(), &st) != 0) return Errno(errno);
    if (S_ISDIR(st.st_mode)) return Errno(EISDIR);
    if (expected && !(StampFromStat(st) == *expected)) return "changed";
    if (unlink(path.c_str()) != 0) return Errno(errno);
    return {};
}
