// PNG through libpng and TIFF through libtiff, written row by row from the
// view into memory: no converted copy of the whole view, every failure of
// the library (memory included) comes back as a refusal, and the save can be
// cancelled between rows.
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "EncodeInternal.h"

namespace encode {
namespace {

// Progress is asked at rows 0, 64, 128 and so on, so a cancel is noticed after at most 64 further
// rows.
constexpr int kRowsPerStep = 64;

// ---------------------------------------------------------------- PNG

struct PngJob {
    // png and info stay null when libpng cannot allocate them, and EncodePng relies on that to
    // skip the writing. The struct lives in EncodePng's frame, outside the function that calls
    // setjmp, so its fields keep their values across a jump.
    png_structp png = nullptr;
    png_infop info = nullptr;
    QByteArray* bytes = nullptr;
    Progress* progress = nullptr;
    std::string message;
    // Tells a cancel apart from a library error, since PngRows returns false for both.
    bool cancelled = false;
};

// libpng does not expect its error callback to return, so this one jumps back to the setjmp in
// PngRows. Copying the text may itself throw, and an exception must not travel through libpng's C
// frames; it is swallowed, and the message stays empty.
void PngErrorFn(png_structp png, png_const_charp text)
{
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    try {
        job->message = text ? text : "";
    } catch (...) {
    }
    png_longjmp(png, 1);
}

// A warning does not stop the save, so its text is dropped.
void PngWarningFn(png_structp, png_const_charp) {}

// Takes each piece of the encoded stream as libpng produces it. A failed append becomes a
// png_error, which goes through PngErrorFn and ends as false from PngRows.
void PngWriteFn(png_structp png, png_bytep data, png_size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        job->bytes->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    } catch (...) {
        ok = false;
    }
    // Outside the handler: the jump must not leave an exception behind.
    if (!ok) png_error(png, "out of memory");
}

// The bytes are already in memory, so there is nothing to flush.
void PngFlushFn(png_structp) {}

// No C++ object with a destructor lives between setjmp and the jumps.
bool PngRows(PngJob& job, const Bitmap24& view)
{
    // The first pass gets 0 and goes on; an error in any libpng call below lands here again with
    // 1. It has to stand before those calls, and this frame must still be alive when they jump.
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_write_fn(job.png, &job, PngWriteFn, PngFlushFn);
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(view.Width()), static_cast<png_uint_32>(view.Height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    // The view's rows hold blue first while PNG stores red first. libpng swaps the bytes in its
    // own copy of the row, so the view stays unchanged despite the const_cast below.
    png_set_bgr(job.png);
    for (int y = 0; y < view.Height(); ++y) {
        if (y % kRowsPerStep == 0 && !StepOk(job.progress, y, view.Height())) {
            job.cancelled = true;
            return false;
        }
        png_write_row(job.png, const_cast<png_bytep>(view.ScanLine(y)));
    }
    // Writes out what the compressor still holds and the closing chunk; without it the PNG is
    // incomplete.
    png_write_end(job.png, job.info);
    return true;
}

// ---------------------------------------------------------------- TIFF

// A growing file in memory, for libtiff's client procedures.
struct MemoryFile {
    QByteArray* bytes = nullptr;
    // Offset of the next read or write. A seek may put it past the end: a read there gives 0
    // bytes, and a write grows the array.
    std::int64_t pos = 0;
    std::string message;
};

tmsize_t TiffRead(thandle_t h, void* data, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    const std::int64_t left = f->bytes->size() - f->pos;
    // Cut to what is left: with 100 bytes, pos 90 and n 20, it gives 10.
    const tmsize_t got = left <= 0 ? 0 : static_cast<tmsize_t>(std::min<std::int64_t>(n, left));
    if (got > 0) std::memcpy(data, f->bytes->constData() + f->pos, static_cast<std::size_t>(got));
    f->pos += got;
    return got;
}

tmsize_t TiffWrite(thandle_t h, void* data, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Tested by subtraction, because adding n first could overflow.
    if (n < 0 || f->pos > std::numeric_limits<qsizetype>::max() - n) return -1;
    const std::int64_t end = f->pos + n;
    try {
        // Only ever grows: libtiff also goes back to fill in offsets written earlier, and such a
        // write must not cut off what follows.
        if (end > f->bytes->size()) f->bytes->resize(static_cast<qsizetype>(end));
    } catch (...) {
        return -1;
    }
    std::memcpy(f->bytes->data() + f->pos, data, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}

toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = f->pos;
    else if (whence == SEEK_END) base = f->bytes->size();
    // libtiff's offset type is unsigned, so a step backwards arrives as a huge number; the cast
    // makes it negative again. With 100 bytes, SEEK_END and -8 this gives 92.
    const std::int64_t to = base + static_cast<std::int64_t>(off);
    if (to < 0) return static_cast<toff_t>(-1);
    f->pos = to;
    return static_cast<toff_t>(to);
}

// The array belongs to EncodeTiff, so closing releases nothing.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<toff_t>(static_cast<MemoryFile*>(h)->bytes->size()); }
// 0 means that no mapping is available, so libtiff uses the read and seek procedures.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* f = static_cast<MemoryFile*>(user);
    try {
        // Only the first error is kept, as later ones often just follow from it. The buffer cuts
        // the text to 511 characters.
        if (f->message.empty()) f->message = text;
    } catch (...) {
    }
    // A nonzero result tells libtiff that the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

QByteArray EncodePng(const Bitmap24& view, Progress* progress)
{
    QByteArray bytes;
    PngJob job;
    job.bytes = &bytes;
    job.progress = progress;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngErrorFn, PngWarningFn);
    if (job.png) job.info = png_create_info_struct(job.png);
    const bool ok = job.info && PngRows(job, view);
    // Runs before any of the throws below, so libpng's memory is released on success, failure and
    // cancel alike.
    png_destroy_write_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr);
    if (job.cancelled) throw PictureCancelled();
    if (!ok) EncodeFail("PNG", QString::fromStdString(job.message.empty() ? "out of memory" : job.message));
    return bytes;
}

// LZW with the horizontal predictor: lossless and read everywhere.
QByteArray EncodeTiff(const Bitmap24& view, Progress* progress)
{
    QByteArray bytes;
    // Must outlive tif, which reads and writes through it until TIFFClose returns.
    MemoryFile file{&bytes, 0, {}};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarning, &file);
    // "w" starts a new file and "m" turns memory mapping off.
    TIFF* tif = TIFFClientOpenExt("", "wm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, opts);
    // The handle has taken over the handlers by now, so the options can go whether or not the open
    // worked.
    TIFFOpenOptionsFree(opts);
    if (!tif) EncodeFail("TIFF", QString::fromStdString(file.message));
    const int w = view.Width();
    const int h = view.Height();
    // The chain stops at the first refused field, and its order matters: the predictor tag is
    // known only once LZW is chosen, and the default strip size is worked out from the width,
    // sample count and depth set before it.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    bool cancelled = false;
    try {
        // One packed row, three bytes a pixel without padding, reused for the whole picture.
        std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
        for (int y = 0; ok && y < h; ++y) {
            if (y % kRowsPerStep == 0 && !StepOk(progress, y, h)) {
                cancelled = true;
                break;
            }
            const unsigned char* s = view.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                // Turns blue-green-red into red-green-blue: for x = 1, source bytes 5, 4, 3 go to
                // places 3, 4, 5.
                row[3 * x] = s[3 * x + 2];
                row[3 * x + 1] = s[3 * x + 1];
                row[3 * x + 2] = s[3 * x];
            }
            ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
        }
        // Written here rather than left to TIFFClose, which returns nothing and so could not
        // report a failure.
        if (ok && !cancelled) ok = TIFFWriteDirectory(tif) == 1;
    } catch (...) {
        // Reached when the row cannot be allocated or the progress call throws; the handle must be
        // closed before the exception goes on.
        TIFFClose(tif);
        throw;
    }
    TIFFClose(tif);
    if (cancelled) throw PictureCancelled();
    if (!ok) EncodeFail("TIFF", QString::fromStdString(file.message.empty() ? "out of memory" : file.message));
    return bytes;
}

} // namespace encode
