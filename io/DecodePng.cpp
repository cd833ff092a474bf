// PNG through libpng: rows expanded to 8-bit BGR straight into the working
// bitmap; alpha composited over white on the way.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "DecodeInternal.h"

namespace decode {
namespace {

// Largest ICC profile read: more than any real profile.
constexpr png_alloc_size_t kChunkMax = 16 * 1024 * 1024;

struct Job {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice* device = nullptr;
    Progress* progress = nullptr;
    std::string message;
    bool hitEnd = false;
    bool junk = false;
    bool cancelled = false;
    std::int64_t readTotal = 0;
    std::int64_t readAllowed = kJunkAllowance;
    // Picture facts, filled by Header.
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    const unsigned char* icc = nullptr;
    png_uint_32 iccSize = 0;
};

void ErrorFn(png_structp png, png_const_charp text)
{
    auto* job = static_cast<Job*>(png_get_error_ptr(png));
    // Keeping the text must not throw across the library; on failure it is lost.
    try {
        job->message = text ? text : "";
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep data, png_size_t length)
{
    auto* job = static_cast<Job*>(png_get_io_ptr(png));
    if (job->readTotal + static_cast<std::int64_t>(length) > job->readAllowed) {
        job->junk = true;
        png_error(png, "too much data besides the picture");
    }
    std::size_t got = 0;
    while (got < length) {
        const qint64 n = job->device->read(reinterpret_cast<char*>(data) + got, static_cast<qint64>(length - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    job->readTotal += static_cast<std::int64_t>(got);
    if (got < length) {
        job->hitEnd = true;
        png_error(png, "cut short");
    }
}

bool Header(Job& job)
{
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_read_fn(job.png, &job, ReadFn);
    // Our own size limits apply, checked by the caller.
    png_set_user_limits(job.png, 0x7fffffff, 0x7fffffff);
    // libpng sizes a chunk's buffer from its declared length before reading
    // it, and its own limit on that is only a warning: chunks the picture
    // does not need are skipped unread, and the one it needs besides the
    // pixels (an ICC profile) is bounded.
    png_set_chunk_malloc_max(job.png, kChunkMax);
    png_set_chunk_cache_max(job.png, 32);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte unused[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
                                     "sTER\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, unused, static_cast<int>(sizeof unused / 5));
    png_read_info(job.png, job.info);
    job.w = png_get_image_width(job.png, job.info);
    job.h = png_get_image_height(job.png, job.info);
    job.bitDepth = png_get_bit_depth(job.png, job.info);
    job.colorType = png_get_color_type(job.png, job.info);
    job.interlace = png_get_interlace_type(job.png, job.info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    if (png_get_iCCP(job.png, job.info, &name, &compression, &profile, &job.iccSize) == PNG_INFO_iCCP)
        job.icc = profile;
    return true;
}

struct Out {
    Bitmap24* bmp = nullptr;
    RowReporter* report = nullptr;
    const ColorTransform* color = nullptr;
    std::vector<unsigned char>* buffer = nullptr; // a row, or every row when interlaced with alpha
};

bool Pixels(Job& job, Out& out)
{
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_structp png = job.png;
    if (job.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (job.colorType == PNG_COLOR_TYPE_GRAY && job.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, job.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (job.bitDepth == 16) png_set_scale_16(png);
    if (!(job.colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, job.info);
    const int channels = png_get_channels(png, job.info);
    if ((channels != 3 && channels != 4) || png_get_rowbytes(png, job.info) != std::size_t{job.w} * channels)
        png_error(png, "unexpected row layout");
    const int w = static_cast<int>(job.w);
    const int h = static_cast<int>(job.h);
    // The picture data may take about its raw size (stored blocks) plus
    // chunk framing; more than that is junk.
    job.readAllowed = job.readTotal + kJunkAllowance + 2 * (std::int64_t{w} * channels + 1) * h;
    const bool alpha = channels == 4;
    const bool whole = alpha && passes > 1;
    const std::int64_t total = std::int64_t{h} * passes;
    out.buffer->resize(whole ? std::size_t{job.w} * 4 * job.h : std::size_t{job.w} * 4);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = !alpha ? out.bmp->ScanLine(y)
                                 : whole ? out.buffer->data() + std::size_t{job.w} * 4 * y
                                         : out.buffer->data();
            png_read_row(png, row, nullptr);
            if (alpha && pass == passes - 1) {
                unsigned char* d = out.bmp->ScanLine(y);
                for (int x = 0; x < w; ++x, row += 4, d += 3) {
                    d[0] = OverWhite(row[0], row[3]);
                    d[1] = OverWhite(row[1], row[3]);
                    d[2] = OverWhite(row[2], row[3]);
                }
            }
            if (pass == passes - 1) out.color->ApplyBgr(out.bmp->ScanLine(y), w);
            if (passes == 1) out.report->Done(y + 1);
            const std::int64_t done = std::int64_t{pass} * h + y + 1;
            if ((done & 63) == 0 && !StepOk(job.progress, done, total)) {
                job.cancelled = true;
                return false;
            }
        }
    }
    // Nothing after the rows is read: chunks there cannot change the picture.
    return true;
}

} // namespace

Bitmap24 DecodePng(const Input& in)
{
    Job job;
    job.device = in.device;
    job.progress = in.progress;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, ErrorFn, WarningFn);
    if (job.png) job.info = png_create_info_struct(job.png);
    struct Destroy {
        Job& j;
        ~Destroy() { png_destroy_read_struct(&j.png, j.info ? &j.info : nullptr, nullptr); }
    } destroy{job};
    if (!job.png || !job.info) FailOutOfMemory(0, 0);

    auto failed = [&]() {
        if (job.cancelled) throw PictureCancelled();
        if (job.hitEnd) FailCutShort(in);
        if (job.junk) FailTooMuchJunk(in);
        FailUnreadable(in, job.message);
    };
    if (!Header(job)) failed();
    CheckSize(job.w, job.h, in.source);
    const ColorTransform color(job.icc, job.iccSize,
                               (job.colorType & PNG_COLOR_MASK_COLOR) ? ColorTransform::Kind::Rgb
                                                                      : ColorTransform::Kind::Gray);
    Bitmap24 bmp;
    std::vector<unsigned char> buffer;
    try {
        bmp.SetSizeForOverwrite(static_cast<int>(job.w), static_cast<int>(job.h));
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(job.w, job.h);
    }
    RowReporter report(job.progress, bmp);
    Out out{&bmp, &report, &color, &buffer};
    try {
        if (!Pixels(job, out)) failed();
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(job.w, job.h);
    }
    report.End();
    return bmp;
}

} // namespace decode
