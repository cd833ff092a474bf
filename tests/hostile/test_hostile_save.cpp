// Saving when the disk says no: a file size limit, a full filesystem, a
// read-only filesystem, folders without write permission, missing folders and
// paths through a file. Each save throws a message naming the file, the file
// that was there keeps its bytes and no temporary file is left.
//
// The limits and mounts apply to a child process only; the child reports
// back through its exit status and a pipe. This binary starts no threads
// before it forks.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ChildProcess.h"
#include "Formats.h"
#include "HostileFiles.h"
#include "PictureIO.h"

namespace {

constexpr int kSkip = 77;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Noise: no format compresses it much, so the encoded size is known roughly.
Bitmap24 Noise(int w, int h)
{
    Bitmap24 b(w, h);
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < b.ByteSize(); ++i) {
        s = s * 1664525u + 1013904223u;
        b.Bits()[i] = static_cast<unsigned char>(s >> 24);
    }
    return b;
}

// Runs body in a child process. The body returns "" when all is well, else
// what went wrong; kSkip as the exit status means the child could not set up
// its conditions (said in the text).
struct ChildResult {
    int status = -1;
    std::string text;
};
ChildResult InChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        int code = 0;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        if (text.rfind("skip:", 0) == 0) code = kSkip;
        else if (!text.empty()) code = 1;
        if (!text.empty() && write(fds[1], text.data(), text.size()) < 0) code = 2;
        _exit(code);
    }
    close(fds[1]);
    ChildResult r;
    r.text = ReadToEnd(fds[0]);
    r.status = WaitForChild(pid);
    return r;
}

#define EXPECT_CHILD_OK(result)                                                         \
    do {                                                                                \
        const ChildResult r_ = (result);                                                \
        if (r_.status == kSkip) GTEST_SKIP() << r_.text;                                \
        EXPECT_EQ(r_.status, 0) << r_.text;                                             \
    } while (0)

// One failing save: what it must say (with `reason` on its last line when
// given), and that nothing at the place changed.
std::string ExpectRefused(const Bitmap24& view, const QString& path, int type, const char* reason = nullptr)
{
    const QString dir = QFileInfo(path).absolutePath();
    const QStringList before = QDir(dir).exists() ? Entries(dir) : QStringList();
    const QByteArray old = QFileInfo(path).isFile() ? ReadAll(path) : QByteArray();
    try {
        SavePicture(view, path, type);
        return "saved " + path.toStdString();
    } catch (const PictureError& e) {
        const std::string what = e.what();
        if (what.find("画像を保存できません") == std::string::npos || what.find(QFileInfo(path).fileName().toStdString()) == std::string::npos)
            return "message: " + what;
        if (reason && what.substr(what.rfind('\n') + 1) != reason) return "reason: " + what;
    }
    if (QDir(dir).exists() && Entries(dir) != before)
        return "folder now holds " + Entries(dir).join(' ').toStdString();
    if (QFileInfo(path).isFile() && ReadAll(path) != old) return "the old file changed";
    return {};
}

} // namespace

TEST(HostileSave, PathsThatCannotHoldAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteAll(dir.filePath("a-file"), "keep me");
    QDir(dir.path()).mkpath("view.png/inside");
    const Bitmap24 view = Pattern(40, 30);
    for (const char* name : {"missing/view.png", "a/b/c/view.bmp", "a-file/view.jpg", "view.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExpectRefused(view, dir.filePath(name), SavePictureType(name)), "");
    }
    EXPECT_EQ(ReadAll(dir.filePath("a-file")), "keep me");
    EXPECT_TRUE(QFileInfo(dir.filePath("view.png/inside")).isDir());
    EXPECT_EQ(Entries(dir.path()), QStringList({"a-file", "view.png"}));
}

// The file size limit stands for a disk that fills up while the file is
// written: the write fails part way through.
TEST(HostileSave, FileSizeLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray old = EncodePicture(Pattern(8, 8), PicBmp);
    for (const char* name : {"view.bmp", "view.jpg", "view.tif", "view.gif", "view.png"})
        WriteAll(dir.filePath(name), old);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        const rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: setrlimit";
        const Bitmap24 big = Noise(400, 300); // 360 kB of noise in every format
        for (const char* name : {"view.bmp", "view.jpg", "view.tif", "view.gif", "view.png"}) {
            const std::string e = ExpectRefused(big, dir.filePath(name), SavePictureType(name));
            if (!e.empty()) return std::string(name) + ": " + e;
        }
        // Below the limit the same saves work.
        SavePicture(Pattern(40, 30), dir.filePath("small.png"), PicPng);
        return {};
    }));
    for (const char* name : {"view.bmp", "view.jpg", "view.tif", "view.gif", "view.png"})
        EXPECT_EQ(ReadAll(dir.filePath(name)), old) << name;
    EXPECT_EQ(Entries(dir.path()), QStringList({"small.png", "view.bmp", "view.gif", "view.jpg", "view.png", "view.tif"}));
}

// A real full filesystem and a read-only one: a small tmpfs in a mount
// namespace of the child's own (root, or a user namespace where the kernel
// allows one).
TEST(HostileSave, FullAndReadOnlyFilesystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mnt = dir.filePath("mnt");
    ASSERT_TRUE(QDir().mkpath(mnt));
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip: no mount namespace (unshare)";
            auto put = [](const char* file, const std::string& text) {
                FILE* f = std::fopen(file, "w");
                if (!f) return false;
                const bool ok = std::fputs(text.c_str(), f) >= 0;
                return std::fclose(f) == 0 && ok;
            };
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return "skip: no user namespace mapping";
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mount --make-rprivate";
        const QByteArray m = mnt.toLocal8Bit();
        if (mount("tmpfs", m.constData(), "tmpfs", 0, "size=256k") != 0) return "skip: mount tmpfs";

        const QByteArray old = EncodePicture(Pattern(8, 8), PicPng);
        QFile keep(mnt + "/view.png");
        if (!keep.open(QIODevice::WriteOnly) || keep.write(old) != old.size()) return "could not write the old file";
        keep.close();
        // Fill what is left but a few pages.
        QFile filler(mnt + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return "could not write the filler";
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile::resize(mnt + "/filler", filler.size() - 3 * 4096);

        const Bitmap24 big = Noise(400, 300);
        for (const char* name : {"view.png", "view.bmp", "new.jpg"}) {
            const std::string e = ExpectRefused(big, mnt + "/" + name, SavePictureType(name), "ディスクの空きが足りません。");
            if (!e.empty()) return std::string("full: ") + name + ": " + e;
        }
        if (ReadAll(mnt + "/view.png") != old) return "full: the old file changed";

        if (mount(nullptr, m.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "remount read-only failed";
        for (const char* name : {"view.png", "tiny.gif"}) {
            const std::string e = ExpectRefused(Pattern(4, 4), mnt + "/" + name, SavePictureType(name), "読み取り専用の場所です。");
            if (!e.empty()) return std::string("read-only: ") + name + ": " + e;
        }
        if (ReadAll(mnt + "/view.png") != old) return "read-only: the old file changed";
        return {};
    }));
    EXPECT_TRUE(Entries(mnt).isEmpty()); // the mount never showed outside the child
}

// Permission bits. Root passes them, so a child run by root first becomes
// nobody.
TEST(HostileSave, NoWritePermission)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath("locked");
    const QString open = dir.filePath("open");
    ASSERT_TRUE(QDir().mkpath(locked) && QDir().mkpath(open));
    const QByteArray old = EncodePicture(Pattern(8, 8), PicPng);
    WriteAll(locked + "/view.png", old);
    WriteAll(open + "/readonly.png", old);
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    chmod(locked.toLocal8Bit().constData(), 0555);
    chmod(open.toLocal8Bit().constData(), 0777);
    chmod((open + "/readonly.png").toLocal8Bit().constData(), 0444);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: cannot drop root";
        for (const QString& path : {locked + "/view.png", locked + "/new.bmp", open + "/readonly.png"}) {
            const std::string e = ExpectRefused(Pattern(40, 30), path, SavePictureType(path), "アクセスが許可されていません。");
            if (!e.empty()) return path.toStdString() + ": " + e;
        }
        return {};
    }));
    EXPECT_EQ(ReadAll(locked + "/view.png"), old);
    EXPECT_EQ(ReadAll(open + "/readonly.png"), old);
    EXPECT_EQ(Entries(locked), QStringList({"view.png"}));
    EXPECT_EQ(Entries(open), QStringList({"readonly.png"}));
    chmod(locked.toLocal8Bit().constData(), 0755); // so that the folder can go
}

// Targets that are not regular files: a rename would put a regular file in
// their place (as root, a link to /dev/null would replace the system's null
// device). They are refused and stay what they were; symbolic links to
// regular files or to nothing yet are followed and stay links.
TEST(HostileSave, SpecialFilesAndSymbolicLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + '/';
    auto native = [&](const char* name) { return (d + name).toLocal8Bit(); };
    auto kind = [&](const char* name) {
        struct stat st {};
        return lstat(native(name).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0u;
    };
    ASSERT_EQ(mkfifo(native("fifo.png"), 0644), 0);
    ASSERT_EQ(symlink("fifo.png", native("to-fifo.png")), 0);
    ASSERT_EQ(symlink("loop-b.png", native("loop-a.png")), 0);
    ASSERT_EQ(symlink("loop-a.png", native("loop-b.png")), 0);
    ASSERT_EQ(symlink(".", native("to-folder.png")), 0);
    // A device node of our own, the null device's numbers; only root may make one.
    const bool node = mknod(native("nullnode"), S_IFCHR | 0644, makedev(1, 3)) == 0;
    if (node) {
        ASSERT_EQ(symlink("nullnode", native("view.png")), 0);
    }

    const Bitmap24 view = Pattern(40, 30);
    for (const char* name : {"fifo.png", "to-fifo.png", "loop-a.png", "to-folder.png", "view.png"}) {
        if (!node && !std::strcmp(name, "view.png")) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(ExpectRefused(view, d + name, SavePictureType(name)), "");
    }
    EXPECT_EQ(kind("fifo.png"), unsigned(S_IFIFO));
    EXPECT_EQ(kind("to-fifo.png"), unsigned(S_IFLNK));
    EXPECT_EQ(kind("loop-a.png"), unsigned(S_IFLNK));
    if (node) {
        EXPECT_EQ(kind("nullnode"), unsigned(S_IFCHR));
        EXPECT_EQ(kind("view.png"), unsigned(S_IFLNK));
    }

    // Links to a regular file and to a file not there yet: the file they
    // name gets the picture, the link stays.
    WriteAll(d + "real.png", "old");
    ASSERT_EQ(symlink("real.png", native("to-real.png")), 0);
    ASSERT_EQ(symlink("later.bmp", native("to-later.bmp")), 0);
    SavePicture(view, d + "to-real.png", PicPng);
    SavePicture(view, d + "to-later.bmp", PicBmp);
    EXPECT_EQ(kind("to-real.png"), unsigned(S_IFLNK));
    EXPECT_EQ(kind("to-later.bmp"), unsigned(S_IFLNK));
    EXPECT_EQ(ReadAll(d + "real.png"), EncodePicture(view, PicPng));
    EXPECT_EQ(ReadAll(d + "later.bmp"), EncodePicture(view, PicBmp));
    if (!node) GTEST_SKIP() << "not root: the device node case did not run";
}

// A name read from bytes that are not UTF-8 holds U+FFFD: writing it would
// make a file of another name than the one chosen.
TEST(HostileSave, NameThatIsNotTheChosenOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QFile::decodeName(QByteArray("view\xff.png"));
    EXPECT_EQ(ExpectRefused(Pattern(4, 4), dir.filePath(name), PicPng), "");
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}
