// Moving to the trash and back, deleting, and lossless quarter turns of JPEG
// files: what lands where, and that the user's file stays whole under faults
// (changed behind our back, read-only places, a full disk, a process killed
// between writing and renaming).
//
// Mounts and identities apply to a child process only; this binary starts
// no threads before it forks.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Formats.h"
#include "KeptBytes.h"
#include "LosslessTurn.h"
#include "PictureIO.h"
#include "QuarterTurn.h"
#include "Trash.h"

namespace {

constexpr int kSkip = 77;

struct TempDir {
    std::string path;
    TempDir()
    {
        char t[] = "/tmp/pelmora-actions-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~TempDir() { std::system(("chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

JpegBytes ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return JpegBytes(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const JpegBytes& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string ReadText(const std::string& path)
{
    const JpegBytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

// ---------------------------------------------------------------- fixtures

// A smooth colour picture encoded 4:2:0; w and h pick whether a perfect
// quarter turn is possible (multiples of 16).
JpegBytes PlainJpeg(int w, int h)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            p[2] = static_cast<unsigned char>((x * 7 + y * 3) & 255);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_420, 90, 0);
    JpegBytes out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

JpegBytes Segment(unsigned char marker, const std::string& body)
{
    std::string s = "\xFF";
    s += static_cast<char>(marker);
    s += static_cast<char>((body.size() + 2) >> 8);
    s += static_cast<char>((body.size() + 2) & 0xFF);
    s += body;
    return JpegBytes(s.begin(), s.end());
}

// An EXIF block with an orientation and a small thumbnail.
std::string ExifBody(int orientation)
{
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
    exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    exif_entry_unref(e);
    const JpegBytes thumb = PlainJpeg(16, 16);
    ed->data = static_cast<unsigned char*>(std::malloc(thumb.size()));
    std::memcpy(ed->data, thumb.data(), thumb.size());
    ed->size = static_cast<unsigned>(thumb.size());
    unsigned char* d = nullptr;
    unsigned int size = 0;
    exif_data_save_data(ed, &d, &size);
    std::string body(reinterpret_cast<char*>(d), size);
    std::free(d);
    exif_data_unref(ed);
    return body;
}

const std::string IccBody = std::string("ICC_PROFILE\0\1\1", 14) + std::string(300, '\x5a');
const std::string XmpBody = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>keep</x:xmpmeta>";
const std::string Comment = "a comment to keep";

// A JPEG with EXIF (orientation, thumbnail), ICC, XMP and a comment; an
// orientation of 0 leaves EXIF out.
JpegBytes RichJpeg(int w, int h, int orientation)
{
    const JpegBytes plain = PlainJpeg(w, h);
    JpegBytes out(plain.begin(), plain.begin() + 2);
    auto add = [&](const JpegBytes& s) { out.insert(out.end(), s.begin(), s.end()); };
    if (orientation) add(Segment(0xE1, ExifBody(orientation)));
    add(Segment(0xE2, IccBody));
    add(Segment(0xE1, XmpBody));
    add(Segment(0xFE, Comment));
    // the encoder's JFIF block and the rest follow
    out.insert(out.end(), plain.begin() + 2, plain.end());
    return out;
}

bool Holds(const JpegBytes& b, const std::string& s)
{
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

struct Decoded {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool operator==(const Decoded&) const = default;
};
Decoded Decode(const JpegBytes& b)
{
    Decoded d;
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, b.data(), b.size(), &d.w, &d.h, &sub, &cs) == 0) {
        d.rgb.resize(static_cast<std::size_t>(d.w) * d.h * 3);
        if (tjDecompress2(tj, b.data(), b.size(), d.rgb.data(), d.w, 0, d.h, TJPF_RGB, 0) != 0) d.rgb.clear();
    }
    tjDestroy(tj);
    return d;
}

struct ExifFacts {
    bool present = false;
    int orientation = 0;
    unsigned thumbnail = 0;
};
ExifFacts ExifOf(const JpegBytes& b)
{
    ExifFacts f;
    ExifData* ed = exif_data_new_from_data(b.data(), static_cast<unsigned>(b.size()));
    if (!ed) return f;
    if (ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        f.present = true;
        f.orientation = exif_get_short(e->data, exif_data_get_byte_order(ed));
    }
    f.thumbnail = ed->size;
    exif_data_unref(ed);
    return f;
}

// ---------------------------------------------------------------- children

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
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        const int code = text.rfind("skip:", 0) == 0 ? kSkip : text.empty() ? 0 : 1;
        if (!text.empty() && write(fds[1], text.data(), text.size()) < 0) _exit(2);
        _exit(code);
    }
    close(fds[1]);
    ChildResult r;
    r.text = ReadToEnd(fds[0]);
    r.status = WaitForChild(pid);
    return r;
}

#define EXPECT_CHILD_OK(result)                                          \
    do {                                                                 \
        const ChildResult r_ = (result);                                 \
        if (r_.status == kSkip) GTEST_SKIP() << r_.text;                 \
        EXPECT_EQ(r_.status, 0) << r_.text;                              \
    } while (0)

// A tmpfs of its own at mnt, in a mount namespace of the child's own.
std::string MountTmpfs(const std::string& mnt, const char* size)
{
    if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace (not root)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mount --make-rprivate";
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) return "skip: mount tmpfs";
    return {};
}

} // namespace

// ---------------------------------------------------------------- trash

TEST(Trash, HomeTrashInfoNamesAndRestore)
{
    TempDir t;
    setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
    mkdir((t / "pics").c_str(), 0755);
    // A space, a percent sign, Japanese and a byte that is not UTF-8.
    const std::string name = "a b%\xe5\x86\x99\xff.jpg";
    const std::string path = t / "pics/" + name;
    const JpegBytes bytes = PlainJpeg(32, 16);
    WriteBytes(path, bytes);
    const timespec old[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    const auto stamp = StampOf(path);
    ASSERT_TRUE(stamp);

    const TrashOutcome first = MoveToTrash(path, stamp);
    ASSERT_EQ(first.status, TrashOutcome::Moved) << first.detail;
    const std::string trash = t / "data/Trash";
    EXPECT_EQ(first.file.trashedPath, trash + "/files/" + name);
    EXPECT_EQ(first.file.infoPath, trash + "/info/" + name + ".trashinfo");
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    const std::string info = ReadText(first.file.infoPath);
    // [Trash Info], Path=..., DeletionDate=YYYY-MM-DDThh:mm:ss, each on a line.
    const std::string head = "[Trash Info]\nPath=", date = "\nDeletionDate=";
    const std::size_t at = info.find(date);
    ASSERT_TRUE(info.rfind(head, 0) == 0 && at != std::string::npos) << info;
    EXPECT_EQ(info.substr(head.size(), at - head.size()), t.path + "/pics/a%20b%25%E5%86%99%FF.jpg");
    const std::string when = info.substr(at + date.size());
    const std::string form = "dddd-dd-ddTdd:dd:dd\n";
    ASSERT_EQ(when.size(), form.size()) << info;
    for (std::size_t i = 0; i < form.size(); ++i)
        EXPECT_TRUE(form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(when[i])) != 0 : when[i] == form[i]) << info;

    // The same name again gets a free one; so does a name taken in files/
    // by something without an info file.
    WriteBytes(path, bytes);
    WriteBytes(trash + "/files/" + "a b%\xe5\x86\x99\xff.3.jpg", bytes);
    const TrashOutcome second = MoveToTrash(path);
    ASSERT_EQ(second.status, TrashOutcome::Moved) << second.detail;
    EXPECT_EQ(second.file.trashedPath, trash + "/files/a b%\xe5\x86\x99\xff.2.jpg");
    WriteBytes(path, bytes);
    EXPECT_EQ(MoveToTrash(path).file.trashedPath, trash + "/files/a b%\xe5\x86\x99\xff.4.jpg");
    EXPECT_EQ(Entries(trash + "/info").size(), 3u);
    const JpegBytes newcomer = PlainJpeg(8, 8);
    WriteBytes(path, newcomer); // a new file with the old name

    // Back: never over the file that has the name now; under a free name
    // when asked; then the first one once its name is free again.
    EXPECT_EQ(RestoreFromTrash(second.file).status, RestoreOutcome::NameTaken);
    EXPECT_EQ(ReadBytes(second.file.trashedPath), bytes);
    EXPECT_EQ(ReadBytes(path), newcomer);
    const std::string other = FreeNameBeside(path);
    EXPECT_EQ(other, t / "pics/a b%\xe5\x86\x99\xff (2).jpg");
    EXPECT_EQ(RestoreFromTrash(second.file, other).status, RestoreOutcome::Restored);
    ASSERT_EQ(unlink(path.c_str()), 0);
    const RestoreOutcome back = RestoreFromTrash(first.file);
    ASSERT_EQ(back.status, RestoreOutcome::Restored) << back.detail;
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(StampOf(path), stamp); // the same file: bytes, node and time
    EXPECT_EQ(access(first.file.infoPath.c_str(), F_OK), -1);
    // Gone from the trash meanwhile: said so.
    EXPECT_EQ(RestoreFromTrash(first.file).status, RestoreOutcome::Gone);
    unsetenv("XDG_DATA_HOME");
}

TEST(Trash, ChangedOrGoneBehindOurBackAndDeleteForGood)
{
    TempDir t;
    setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
    const std::string path = t / "a.jpg";
    WriteBytes(path, PlainJpeg(16, 16));
    const auto seen = StampOf(path);
    WriteBytes(path, PlainJpeg(32, 32)); // written again after it was shown
    EXPECT_EQ(MoveToTrash(path, seen).status, TrashOutcome::Changed);
    EXPECT_EQ(DeleteForGood(path, seen), "changed");
    EXPECT_EQ(ReadBytes(path), PlainJpeg(32, 32));
    EXPECT_EQ(Entries(t / "data/Trash/info"), Names{});
    EXPECT_EQ(MoveToTrash(t / "gone.jpg").status, TrashOutcome::Changed);
    EXPECT_EQ(DeleteForGood(path, StampOf(path)), "");
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_NE(DeleteForGood(path), "");
    unsetenv("XDG_DATA_HOME");
}

// Another file system: the trash at its top, with a Path relative to it;
// the shared .Trash only when it has the sticky bit; nothing at all where
// the file system is read-only.
TEST(Trash, TopDirectoryTrashAndReadOnlyFileSystem)
{
    TempDir t;
    const std::string mnt = t / "mnt";
    mkdir(mnt.c_str(), 0755);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        if (std::string e = MountTmpfs(mnt, "1m"); !e.empty()) return e;
        setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
        const std::string uid = std::to_string(getuid());
        mkdir((mnt + "/sub").c_str(), 0755);
        const JpegBytes bytes = PlainJpeg(16, 16);
        std::string e;
        auto trashOne = [&](const std::string& expectDir) -> std::string {
            WriteBytes(mnt + "/sub/x y.jpg", bytes);
            const TrashOutcome o = MoveToTrash(mnt + "/sub/x y.jpg");
            if (o.status != TrashOutcome::Moved) return "not moved: " + o.detail;
            if (o.file.trashedPath != expectDir + "/files/x y.jpg") return "went to " + o.file.trashedPath;
            const std::string info = ReadText(o.file.infoPath);
            if (info.find("\nPath=sub/x%20y.jpg\n") == std::string::npos) return "info: " + info;
            if (RestoreFromTrash(o.file).status != RestoreOutcome::Restored) return "not restored";
            return ReadBytes(mnt + "/sub/x y.jpg") == bytes ? "" : "bytes differ";
        };
        if (!(e = trashOne(mnt + "/.Trash-" + uid)).empty()) return "own: " + e;
        struct stat st;
        if (stat((mnt + "/.Trash-" + uid).c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) return "own: mode";
        mkdir((mnt + "/.Trash").c_str(), 0777); // no sticky bit: not used
        if (!(e = trashOne(mnt + "/.Trash-" + uid)).empty()) return "not sticky: " + e;
        chmod((mnt + "/.Trash").c_str(), 01777);
        if (!(e = trashOne(mnt + "/.Trash/" + uid)).empty()) return "shared: " + e;
        if (Entries(t / "data") != Names{}) return "the home trash was used";

        if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "remount read-only";
        const TrashOutcome o = MoveToTrash(mnt + "/sub/x y.jpg");
        if (o.status != TrashOutcome::NoTrash) return "read-only: status " + std::to_string(o.status);
        if (ReadBytes(mnt + "/sub/x y.jpg") != bytes) return "read-only: the file changed";
        if (DeleteForGood(mnt + "/sub/x y.jpg").empty()) return "read-only: deleted";
        return {};
    }));
}

// A folder we may not write to: the file cannot leave it, and the info file
// that claimed a name in the trash is taken back.
TEST(Trash, ReadOnlyFolder)
{
    TempDir t;
    const std::string locked = t / "locked";
    mkdir(locked.c_str(), 0755);
    WriteBytes(locked + "/a.jpg", PlainJpeg(16, 16));
    chmod(t.path.c_str(), 0755);
    chmod(locked.c_str(), 0555);
    mkdir((t / "home").c_str(), 0777);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip: cannot drop root";
        if (access(locked.c_str(), W_OK) == 0) return "skip: the folder is writable";
        setenv("XDG_DATA_HOME", (t / "home/data").c_str(), 1);
        const TrashOutcome o = MoveToTrash(locked + "/a.jpg");
        if (o.status != TrashOutcome::NoTrash) return "status " + std::to_string(o.status);
        if (Entries(t / "home/data/Trash/info") != Names{}) return "an info file was left";
        const TurnOutcome turn = TurnJpegFile(locked + "/a.jpg", 1, std::nullopt);
        if (turn.status != TurnOutcome::Failed) return "turned in a read-only folder";
        return {};
    }));
    EXPECT_EQ(ReadBytes(locked + "/a.jpg"), PlainJpeg(16, 16));
    EXPECT_EQ(Entries(locked), Names{"a.jpg"});
}

// ---------------------------------------------------------------- turns

TEST(LosslessTurn, OrientationsCompose)
{
    struct Case {
        int from, quarters, to;
    } cases[] = {{1, 1, 6}, {6, 1, 3}, {3, 1, 8}, {8, 1, 1}, {1, -1, 8}, {6, -1, 1}, {1, 4, 1},
                 {2, 1, 7}, {7, 1, 4}, {4, 1, 5}, {5, 1, 2}, {2, -1, 5}, {0, 1, 6}, {9, -1, 8}};
    for (const Case& c : cases) EXPECT_EQ(TurnedOrientation(c.from, c.quarters), c.to) << c.from << " " << c.quarters;
}

// 640x480: turned right, then back left with the same transform, the
// picture decodes exactly as before; EXIF (orientation 1, no thumbnail),
// ICC, XMP and the comment stay.
TEST(LosslessTurn, PerfectTurnKeepsPixelsAndMarkers)
{
    const JpegBytes original = RichJpeg(640, 480, 1);
    ASSERT_EQ(ExifOf(original).thumbnail > 0u, true);
    const TurnedJpeg right = TurnJpeg(original, 1);
    ASSERT_EQ(right.kind, TurnedJpeg::Transformed);
    const Decoded turned = Decode(right.bytes);
    EXPECT_EQ(turned.w, 480);
    EXPECT_EQ(turned.h, 640);
    const TurnedJpeg back = TurnJpeg(right.bytes, -1);
    ASSERT_EQ(back.kind, TurnedJpeg::Transformed);
    const Decoded before = Decode(original);
    ASSERT_FALSE(before.rgb.empty());
    EXPECT_TRUE(Decode(back.bytes) == before);
    for (const JpegBytes* b : {&right.bytes, &back.bytes}) {
        const ExifFacts f = ExifOf(*b);
        EXPECT_TRUE(f.present);
        EXPECT_EQ(f.orientation, 1);
        EXPECT_EQ(f.thumbnail, 0u);
        EXPECT_TRUE(Holds(*b, IccBody));
        EXPECT_TRUE(Holds(*b, XmpBody));
        EXPECT_TRUE(Holds(*b, Comment));
    }
    // An orientation the file had is part of the turn: 6 turned right shows
    // upside down from the stored pixels, so they turn half way.
    const TurnedJpeg six = TurnJpeg(RichJpeg(640, 480, 6), 1);
    EXPECT_EQ(six.kind, TurnedJpeg::Transformed);
    EXPECT_EQ(ExifOf(six.bytes).orientation, 1);
    EXPECT_EQ(Decode(six.bytes).w, 640);
    const TurnedJpeg plainLeft = TurnJpeg(PlainJpeg(320, 160), -1);
    EXPECT_EQ(plainLeft.kind, TurnedJpeg::Transformed);
    EXPECT_FALSE(ExifOf(plainLeft.bytes).present);
}

// The eight orientations, turned either way, show as the shown picture
// turned: exactly where the orientation takes the turn, within the
// decoder's smoothing of colour where the coefficients move.
TEST(LosslessTurn, EightOrientationsShowTurned)
{
    TempDir t;
    const std::string turned = t / "turned.jpg";
    for (int o = 1; o <= 8; ++o) {
        const std::string path =
            std::string(PELMORA_TESTDATA) + "/jpeg/valid/exif-orientation_Portrait_" + std::to_string(o) + ".jpg";
        const Bitmap24 shown = DecodePictureFile(QByteArray::fromStdString(path), PicJpg);
        for (int q : {1, -1}) {
            SCOPED_TRACE(std::to_string(o) + " " + std::to_string(q));
            const TurnedJpeg tj = TurnJpeg(ReadBytes(path), q);
            WriteBytes(turned, tj.bytes);
            const Bitmap24 after = DecodePictureFile(QByteArray::fromStdString(turned), PicJpg);
            const Bitmap24 want = QuarterTurned(shown, q);
            ASSERT_EQ(after.Width(), want.Width());
            ASSERT_EQ(after.Height(), want.Height());
            if (tj.kind == TurnedJpeg::OrientationSet) {
                EXPECT_TRUE(after == want);
                continue;
            }
            EXPECT_EQ(ExifOf(tj.bytes).orientation, 1);
            double sum = 0;
            for (std::size_t i = 0; i < want.ByteSize(); ++i) sum += std::abs(int(after.Bits()[i]) - int(want.Bits()[i]));
            EXPECT_LT(sum / double(want.ByteSize()), 1.5);
        }
    }
}

// A size with partial blocks at the edges: the pixels stay, the turn goes
// into the orientation (an EXIF block is added where there was none).
TEST(LosslessTurn, ImperfectSizeSetsOrientation)
{
    struct Case {
        int orientation, quarters, expected;
    } cases[] = {{1, 1, 6}, {6, 1, 3}, {0, -1, 8}, {0, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const JpegBytes original = RichJpeg(641, 479, c.orientation);
        const TurnedJpeg t = TurnJpeg(original, c.quarters);
        EXPECT_EQ(t.kind, TurnedJpeg::OrientationSet);
        EXPECT_EQ(ExifOf(t.bytes).orientation, c.expected);
        EXPECT_EQ(JpegOrientation(t.bytes), c.expected);
        EXPECT_TRUE(Decode(t.bytes) == Decode(original));
        EXPECT_TRUE(Holds(t.bytes, IccBody) && Holds(t.bytes, XmpBody) && Holds(t.bytes, Comment));
    }
    EXPECT_THROW(TurnJpeg(JpegBytes{'n', 'o', 't'}, 1), std::runtime_error);
    JpegBytes cut = PlainJpeg(64, 64);
    cut.resize(cut.size() / 3);
    EXPECT_THROW(TurnJpeg(cut, 1), std::runtime_error);
}

TEST(LosslessTurn, FileReplacedSafelyAndUndone)
{
    TempDir t;
    const std::string path = t / "p.jpg";
    const JpegBytes original = RichJpeg(640, 480, 1);
    WriteBytes(path, original);
    chmod(path.c_str(), 0604);
    const timespec old[2] = {{1000000000, 0}, {1234567890, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    const auto seen = StampOf(path, true);
    const TurnOutcome turn = TurnJpegFile(path, 1, seen);
    ASSERT_EQ(turn.status, TurnOutcome::Written) << turn.detail;
    EXPECT_EQ(turn.original, original);
    EXPECT_EQ(ReadBytes(path), TurnJpeg(original, 1).bytes);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Entries(t.path), Names{"p.jpg"});
    EXPECT_EQ(StampOf(path, true), turn.after);

    // Undo: the old bytes and time, the same safe way.
    FileStamp restored;
    EXPECT_EQ(ReplaceFileBytes(path, turn.original, turn.after, turn.before.mtimeNs, &restored), "");
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(restored.mtimeNs, seen->mtimeNs);
    EXPECT_EQ(Entries(t.path), Names{"p.jpg"});
    // Undo again over a file that is no longer ours: refused.
    EXPECT_EQ(ReplaceFileBytes(path, turn.original, turn.after), "changed");

    // Changed or gone after it was shown: nothing written.
    WriteBytes(path, PlainJpeg(64, 64));
    EXPECT_EQ(TurnJpegFile(path, 1, seen).status, TurnOutcome::Changed);
    EXPECT_EQ(ReadBytes(path), PlainJpeg(64, 64));
    EXPECT_EQ(TurnJpegFile(t / "gone.jpg", 1, seen).status, TurnOutcome::Changed);
    // Changed while the new file was written: caught before the rename.
    const auto now = StampOf(path, true);
    BeforeReplaceHook = [&] { WriteBytes(path, PlainJpeg(48, 48)); };
    EXPECT_EQ(TurnJpegFile(path, 1, now).status, TurnOutcome::Changed);
    BeforeReplaceHook = nullptr;
    EXPECT_EQ(ReadBytes(path), PlainJpeg(48, 48));
    EXPECT_EQ(Entries(t.path), Names{"p.jpg"});
    // Not a JPEG, or one the library cannot read: untouched.
    WriteBytes(path, JpegBytes{'x', 'y'});
    EXPECT_EQ(TurnJpegFile(path, 1, std::nullopt).status, TurnOutcome::NotJpeg);
    EXPECT_EQ(ReadBytes(path), (JpegBytes{'x', 'y'}));
    JpegBytes cut = original;
    cut.resize(cut.size() / 2);
    WriteBytes(path, cut);
    EXPECT_EQ(TurnJpegFile(path, 1, std::nullopt).status, TurnOutcome::Failed);
    EXPECT_EQ(ReadBytes(path), cut);
}

// Killed between writing the new file and renaming it over the old one:
// the old one is whole.
TEST(LosslessTurn, KilledBeforeTheRename)
{
    TempDir t;
    const std::string path = t / "p.jpg";
    const JpegBytes original = RichJpeg(640, 480, 1);
    WriteBytes(path, original);
    const ChildResult r = InChild([&]() -> std::string {
        BeforeReplaceHook = [] { raise(SIGKILL); };
        TurnJpegFile(path, 1, std::nullopt);
        return "not killed";
    });
    EXPECT_EQ(r.status, 1000 + SIGKILL) << r.text;
    EXPECT_EQ(ReadBytes(path), original);
}

// A full disk: the turn fails, the old file is whole and no new file is left.
TEST(LosslessTurn, FullDisk)
{
    TempDir t;
    const std::string mnt = t / "mnt";
    mkdir(mnt.c_str(), 0755);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        if (std::string e = MountTmpfs(mnt, "512k"); !e.empty()) return e;
        const JpegBytes original = RichJpeg(640, 480, 1);
        WriteBytes(mnt + "/p.jpg", original);
        {
            std::ofstream filler(mnt + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        }
        const TurnOutcome o = TurnJpegFile(mnt + "/p.jpg", 1, std::nullopt);
        if (o.status != TurnOutcome::Failed) return "status " + std::to_string(o.status);
        if (ReadBytes(mnt + "/p.jpg") != original) return "the old file changed";
        if (Entries(mnt) != Names{"filler", "p.jpg"}) return "a new file was left";
        return {};
    }));
}

// The bytes a turn's undo keeps live in a file without a name, which
// leaves nothing in the folder; where the folder takes no file (missing, or
// full), they stay in memory. Read back, they are the same either way.
TEST(KeptBytes, OutOfMemoryAndBack)
{
    TempDir t;
    const JpegBytes original = RichJpeg(640, 480, 1);
    struct Case {
        const char* what;
        std::string folder;
        bool inMemory;
    };
    for (const Case& c : {Case{"cache folder", t.path, false}, Case{"no folder", t / "missing", true}}) {
        KeptBytes::SetFolderForTests(c.folder);
        KeptBytes kept(original);
        EXPECT_EQ(kept.InMemory(), c.inMemory) << c.what;
        EXPECT_EQ(Entries(t.path), Names{}) << c.what;
        KeptBytes moved = std::move(kept);
        EXPECT_EQ(moved.Read(), original) << c.what;
    }
    const std::string mnt = t / "mnt";
    mkdir(mnt.c_str(), 0755);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        if (std::string e = MountTmpfs(mnt, "64k"); !e.empty()) return e;
        {
            std::ofstream filler(mnt + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        }
        KeptBytes::SetFolderForTests(mnt);
        const KeptBytes kept(original);
        if (!kept.InMemory()) return "a full folder took them";
        if (kept.Read() != original) return "not the bytes kept";
        return {};
    }));
    KeptBytes::SetFolderForTests({});
}

// Short memory, too short to read the file or to turn it: the turn fails
// with its reason and the file stays whole.
TEST(LosslessTurn, ShortMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#else
    TempDir t;
    const std::string path = t / "big.jpg";
    JpegBytes original = PlainJpeg(4000, 3008);
    original.resize(original.size() + 16 * 1024 * 1024); // after the end: large, still a JPEG
    WriteBytes(path, original);
    EXPECT_CHILD_OK(InChild([&]() -> std::string {
        // What the process has mapped now, and a little more.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        if (!(statm >> pages)) return "skip: no /proc/self/statm";
        const rlim_t mapped = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        for (const rlim_t more : {rlim_t(8u * 1024 * 1024), rlim_t(original.size() / 2)}) {
            const rlimit r{mapped + more, RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &r) != 0) return "skip: setrlimit";
            const TurnOutcome o = TurnJpegFile(path, 1, std::nullopt);
            if (o.status != TurnOutcome::Failed) return "status " + std::to_string(o.status);
            if (o.detail.empty()) return "no reason given";
        }
        return {};
    }));
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Entries(t.path), Names{"big.jpg"});
#endif
}
