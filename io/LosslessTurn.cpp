/*
 * Turns a JPEG file by quarter turns without recompressing its pixels. TurnJpegFile reads the
 * file, TurnJpeg builds the new bytes, and ReplaceFileBytes writes them to a temporary file in the
 * same folder and renames it over the old one. Orientations are handled as an Op, a mirror
 * followed by turns, which translates both to a libjpeg-turbo transform and to an EXIF value. If
 * the size allows no perfect transform, only the EXIF orientation is rewritten. The file's stamp
 * is taken on reading and compared again before the rename, and a difference ends the work as
 * Changed.
 */
#include "LosslessTurn.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "RegularFile.h"

// Called, when set, after the temporary file is complete and before the last stamp check, so code
// can act in exactly that gap.
std::function<void()> BeforeReplaceHook;

namespace {

// An orientation as a mirror (left to right, first) followed by k quarter
// turns clockwise.
struct Op {
    // 0 or 1.
    int flip;
    // 0 to 3; it indexes the tables in TjOpOf, so sums must be reduced first.
    int k;
};
// Indexed by EXIF orientation; entry 0 only fills the place and repeats entry 1. Orientation 6 is
// {0, 1}, one quarter turn clockwise. Entries 1 to 8 are all different and cover every pair of
// flip and k, so OrientationOf can search backwards.
constexpr Op kOps[9] = {{0, 0}, {0, 0}, {1, 0}, {0, 2}, {1, 2}, {1, 3}, {0, 1}, {1, 1}, {0, 3}};

int OrientationOf(Op op)
{
    for (int o = 1; o <= 8; ++o)
        if (kOps[o].flip == op.flip && kOps[o].k == op.k) return o;
    return 1;
}

int TjOpOf(Op op)
{
    if (!op.flip) {
        static const int rot[4] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
        return rot[op.k];
    }
    // The mirror comes first: followed by two quarter turns it equals a top-to-bottom flip, and
    // followed by one it sends the top left corner to the bottom right, which is TRANSVERSE.
    static const int mirrored[4] = {TJXOP_HFLIP, TJXOP_TRANSVERSE, TJXOP_VFLIP, TJXOP_TRANSPOSE};
    return mirrored[op.k];
}

// The segments before the scan: where the EXIF block lies, and where a new
// one goes (after SOI and a JFIF APP0).
struct ExifPlace {
    std::size_t start = 0, end = 0; // the whole segment, marker included; start == end: none
    std::size_t insertAt = 2;
};

ExifPlace FindExif(const JpegBytes& b)
{
    ExifPlace p;
    // Only a missing start marker is an error. Damage further on just ends the walk, and what was
    // found until then is returned.
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) throw std::runtime_error("not a JPEG file");
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) break;
        const unsigned char m = b[i + 1];
        // Extra 0xFF bytes may stand before a marker as filling; step over them one at a time.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // Behind the start of scan (0xDA) comes compressed data without segment lengths, and 0xD9
        // ends the image, so the walk stops at either.
        if (m == 0xDA || m == 0xD9) break;
        // The length is stored high byte first and counts its own two bytes but not the marker: a
        // segment at 2 with length 16 ends at 20.
        const std::size_t len = (std::size_t(b[i + 2]) << 8) | b[i + 3];
        if (len < 2 || i + 2 + len > b.size()) break;
        const unsigned char* d = b.data() + i + 4;
        // Moves on only for a JFIF segment lying exactly at the insertion point, so a new EXIF
        // block goes right behind it.
        if (m == 0xE0 && p.insertAt == i && len >= 7 && std::memcmp(d, "JFIF\0", 5) == 0) p.insertAt = i + 2 + len;
        // start == end holds until the first EXIF block is found, so later ones are ignored. XMP
        // also uses 0xE1, hence the signature test.
        if (m == 0xE1 && len >= 8 && std::memcmp(d, "Exif\0\0", 6) == 0 && p.start == p.end) {
            p.start = i;
            p.end = i + 2 + len;
        }
        i += 2 + len;
    }
    return p;
}

struct ExifFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifFree>;

// The block as libexif reads it, unknown tags kept and nothing added.
ExifPtr LoadExif(const JpegBytes& b, const ExifPlace& p)
{
    ExifPtr ed(exif_data_new());
    if (!ed) throw std::bad_alloc();
    exif_data_unset_option(ed.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(ed.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // The 4 skips marker and length, so the data starts with the "Exif" signature libexif looks
    // for. Without a block the result stays empty, ready for SetOrientation to add to.
    if (p.start != p.end) exif_data_load_data(ed.get(), b.data() + p.start + 4, static_cast<unsigned>(p.end - p.start - 4));
    return ed;
}

int OrientationIn(ExifData* ed)
{
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // A missing, malformed or out-of-range entry counts as 1, upright, so the result can index
    // kOps directly.
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || !e->data) return 1;
    const int o = exif_get_short(e->data, exif_data_get_byte_order(ed));
    return o >= 1 && o <= 8 ? o : 1;
}

void SetOrientation(ExifData* ed, int o)
{
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // An entry of another format or count is replaced, because the write at the end needs room for
    // exactly one short.
    if (e && (e->format != EXIF_FORMAT_SHORT || e->components != 1 || !e->data)) {
        exif_content_remove_entry(ed->ifd[EXIF_IFD_0], e);
        e = nullptr;
    }
    if (!e) {
        ExifEntry* made = exif_entry_new();
        if (!made) throw std::bad_alloc();
        // Added before it is initialised, since libexif takes the byte order from the data the
        // entry belongs to.
        exif_content_add_entry(ed->ifd[EXIF_IFD_0], made);
        exif_entry_initialize(made, EXIF_TAG_ORIENTATION);
        // The directory holds its own reference, so e stays valid after ours is given up.
        exif_entry_unref(made);
        e = made;
    }
    exif_set_short(e->data, exif_data_get_byte_order(ed), static_cast<ExifShort>(o));
}

// The thumbnail would show the picture the old way round: it goes, with
// the entries that describe it.
void DropThumbnail(ExifData* ed)
{
    std::free(ed->data); // exif_data_new's memory is the C library's
    ed->data = nullptr;
    ed->size = 0;
    // Always removes the first entry, as the rest move up and count falls with each removal.
    ExifContent* ifd1 = ed->ifd[EXIF_IFD_1];
    while (ifd1->count) exif_content_remove_entry(ifd1, ifd1->entries[0]);
}

void SwapPixelSizes(ExifData* ed)
{
    ExifEntry* x = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION);
    ExifEntry* y = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION);
    // Both values share one byte order, so their raw bytes can change places without decoding. If
    // one is a short and the other a long, neither is touched.
    if (x && y && x->format == y->format && x->size == y->size && x->data && y->data)
        std::swap_ranges(x->data, x->data + x->size, y->data);
}

// bytes with the EXIF block at p replaced by ed (or ed inserted).
JpegBytes WithExif(const JpegBytes& b, const ExifPlace& p, ExifData* ed)
{
    unsigned char* d = nullptr;
    unsigned int size = 0;
    exif_data_save_data(ed, &d, &size);
    // libexif allocates the block with malloc; the holder frees it on the throws below too.
    std::unique_ptr<unsigned char, decltype(&std::free)> hold(d, &std::free);
    if (!d || size == 0) throw std::runtime_error("the EXIF block could not be written");
    // The segment length has 16 bits and includes itself, so the block may have at most 65533
    // bytes.
    if (size + 2 > 0xFFFF) throw std::runtime_error("the EXIF block is too large");
    // With no old block, from and to are equal, and nothing of b is left out.
    const std::size_t from = p.start != p.end ? p.start : p.insertAt;
    const std::size_t to = p.start != p.end ? p.end : p.insertAt;
    JpegBytes out;
    out.reserve(b.size() + size + 4);
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(from));
    const unsigned len = size + 2;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<unsigned char>(len >> 8));
    out.push_back(static_cast<unsigned char>(len & 0xFF));
    out.insert(out.end(), d, d + size);
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(to), b.end());
    return out;
}

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};

// The lossless transform; false when the size allows no perfect one.
bool Transform(const JpegBytes& in, int op, JpegBytes& out)
{
    std::unique_ptr<void, TjFree> tj(tjInitTransform());
    if (!tj) throw std::runtime_error("the JPEG library could not start");
    auto run = [&](int options, unsigned char** buf, unsigned long* size) {
        tjtransform t{};
        t.op = op;
        t.options = options; // markers are copied unless told otherwise
        return tjTransform(tj.get(), in.data(), static_cast<unsigned long>(in.size()), 1, buf, size, &t, 0);
    };
    // A null buffer makes the library allocate one, which has to be released with tjFree.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // Refused when partial blocks at an edge would have to move, as in a mirrored picture whose
    // width is not a multiple of the block size.
    if (run(TJXOPT_PERFECT, &buf, &size) == 0) {
        out.assign(buf, buf + size);
        tjFree(buf);
        return true;
    }
    // Copied now, because the second run may overwrite the library's error text. If that run fails
    // too, this first reason is the one thrown.
    const std::string error = tjGetErrorStr2(tj.get());
    if (buf) tjFree(buf);
    buf = nullptr;
    // Without the demand for a perfect turn: when that works, the size was
    // the only obstacle.
    if (run(TJXOPT_NOOUTPUT, &buf, &size) == 0) {
        if (buf) tjFree(buf);
        return false;
    }
    if (buf) tjFree(buf);
    throw std::runtime_error(error);
}

std::string Errno(int e) { return std::strerror(e); }

void SyncFolder(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Makes the rename itself last through a power cut. Errors are ignored, as the new file is
    // already in place.
    fsync(fd);
    close(fd);
}

} // namespace

int TurnedOrientation(int orientation, int quarters)
{
    Op op = kOps[orientation >= 1 && orientation <= 8 ? orientation : 1];
    // Turns come after the mirror, so they simply add up. The second modulo handles negative
    // counts: orientation 1 with -1 gives k = 3, which is orientation 8.
    op.k = ((op.k + quarters) % 4 + 4) % 4;
    return OrientationOf(op);
}

int JpegOrientation(const JpegBytes& jpeg)
{
    const ExifPlace p = FindExif(jpeg);
    if (p.start == p.end) return 1;
    ExifPtr ed = LoadExif(jpeg, p);
    return OrientationIn(ed.get());
}

TurnedJpeg TurnJpeg(const JpegBytes& jpeg, int quarters)
{
    const ExifPlace place = FindExif(jpeg);
    ExifPtr ed = LoadExif(jpeg, place);
    const int orientation = OrientationIn(ed.get());
    // The pixels are moved to how the picture shows after the turn, so the
    // orientation the file had is applied too.
    Op op = kOps[orientation];
    op.k = ((op.k + quarters) % 4 + 4) % 4;

    TurnedJpeg out;
    JpegBytes moved;
    const bool perfect = Transform(jpeg, TjOpOf(op), moved);
    if (perfect) {
        out.kind = TurnedJpeg::Transformed;
        // Searched again, as the transform has written a new file and the offsets in place belong
        // to the old one.
        const ExifPlace p = FindExif(moved);
        if (p.start == p.end) {
            out.bytes = std::move(moved);
            return out;
        }
        ExifPtr e = LoadExif(moved, p);
        // The pixels already stand upright; keeping the old value would make viewers turn them a
        // second time.
        SetOrientation(e.get(), 1);
        DropThumbnail(e.get());
        // An odd number of quarter turns exchanges width and height.
        if (op.k % 2) SwapPixelSizes(e.get());
        out.bytes = WithExif(moved, p, e.get());
        return out;
    }
    out.kind = TurnedJpeg::OrientationSet;
    // A new block needs its byte order before the orientation is written, because SetOrientation
    // stores the value in that order.
    if (place.start == place.end) exif_data_set_byte_order(ed.get(), EXIF_BYTE_ORDER_MOTOROLA);
    // op already contains the old orientation, so this is the total: a file with 6 turned once
    // more gets 3.
    SetOrientation(ed.get(), OrientationOf(op));
    out.bytes = WithExif(jpeg, place, ed.get());
    return out;
}

std::string ReplaceFileBytes(const std::string& path, const JpegBytes& bytes, const FileStamp& expected,
                             std::int64_t mtimeNs, FileStamp* written)
{
    struct stat st;
    // Returns empty on success, "changed" when the file is not the expected one, and otherwise the
    // system's reason. A file that has vanished counts as changed.
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "changed" : Errno(errno);
    if (!(StampFromStat(st) == expected)) return "changed";
    const auto slash = path.find_last_of('/');
    // "a.jpg" gives ".", "/a.jpg" gives "/". The temporary file goes into the same folder because
    // rename cannot cross file systems.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = (dir == "/" ? "/." : dir + "/.") + base + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Errno(errno);
    // Takes the error number as an argument, since close and unlink may overwrite errno.
    auto fail = [&](int e) {
        close(fd);
        unlink(tmp.c_str());
        return Errno(e);
    };
    if (!WriteAll(fd, bytes.data(), bytes.size())) return fail(errno);
    struct stat mine;
    if (fstat(fd, &mine) != 0) return fail(errno);
    // The owner is set before the mode, because a change of owner can clear the set-user and
    // set-group bits.
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0)
        return fail(errno);
    if (fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
    if (mtimeNs >= 0) {
        // 1500000000 becomes 1 second and 500000000 nanoseconds; the access time is left alone. A
        // negative mtimeNs skips this, and the file keeps the time of its writing.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtimeNs / 1000000000), static_cast<long>(mtimeNs % 1000000000)}};
        if (futimens(fd, times) != 0) return fail(errno);
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (fsync(fd) != 0) return fail(errno);
    // The descriptor must not be closed a second time, so fail is not used here.
    if (close(fd) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        return Errno(e);
    }
    if (BeforeReplaceHook) BeforeReplaceHook();
    // Once more just before the rename: someone may have written meanwhile.
    const auto now = StampOf(path, true);
    if (!now || !(*now == expected)) {
        unlink(tmp.c_str());
        return "changed";
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        return Errno(e);
    }
    SyncFolder(dir);
    if (written) {
        const auto after = StampOf(path, true);
        if (after) *written = *after;
    }
    return {};
}

namespace {
TurnOutcome TurnJpegFileIn(const std::string& path, int quarters, const std::optional<FileStamp>& expected);
}

TurnOutcome TurnJpegFile(const std::string& path, int quarters, const std::optional<FileStamp>& expected)
{
    // The file is held twice (as it was and turned): short memory is one
    // more reason to leave it as it is.
    try {
        return TurnJpegFileIn(path, quarters, expected);
    } catch (const std::bad_alloc&) {
        TurnOutcome out;
        out.detail = Errno(ENOMEM);
        return out;
    }
}

namespace {
TurnOutcome TurnJpegFileIn(const std::string& path, int quarters, const std::optional<FileStamp>& expected)
{
    TurnOutcome out;
    char real[PATH_MAX];
    // Links are resolved first, so the rename replaces the file itself and not a link to it.
    if (!realpath(path.c_str(), real)) {
        out.status = errno == ENOENT ? TurnOutcome::Changed : TurnOutcome::Failed;
        out.detail = Errno(errno);
        return out;
    }
    const int fd = OpenRegularFileDescriptor(real);
    if (fd < 0) {
        out.detail = Errno(errno);
        return out;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        out.detail = Errno(errno);
        close(fd);
        return out;
    }
    // Taken from the open descriptor, so it describes the very file whose bytes are read next.
    out.before = StampFromStat(st);
    if (expected && !(out.before == *expected)) {
        close(fd);
        out.status = TurnOutcome::Changed;
        return out;
    }
    out.original.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.original.size()) {
        const ssize_t n = read(fd, out.original.data() + done, out.original.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // An early end or a read error leaves done short, which is reported as Changed below.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (done != out.original.size()) {
        out.status = TurnOutcome::Changed;
        return out;
    }
    // By its bytes, not its name: a PNG called .jpg is not turned here.
    if (out.original.size() < 3 || out.original[0] != 0xFF || out.original[1] != 0xD8 || out.original[2] != 0xFF) {
        out.status = TurnOutcome::NotJpeg;
        return out;
    }
    TurnedJpeg turned;
    try {
        turned = TurnJpeg(out.original, quarters);
    } catch (const std::exception& e) {
        out.detail = e.what();
        return out;
    }
    out.kind = turned.kind;
    // Compares with the stamp from this read, so the check works even when the caller expected
    // nothing. The -1 gives the file a new modification time.
    const std::string e = ReplaceFileBytes(real, turned.bytes, out.before, -1, &out.after);
    if (e == "changed") {
        out.status = TurnOutcome::Changed;
        return out;
    }
    if (!e.empty()) {
        out.detail = e;
        return out;
    }
    out.status = TurnOutcome::Written;
    return out;
}
} // namespace
