// JPEG through the libjpeg API: BGR rows straight into the working bitmap.
#include <cstdio> // jpeglib.h needs FILE
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <cstdlib>

#include "DecodeInternal.h"

namespace decode {
namespace {

// Real progressive files have about ten scans; a file with thousands makes
// the decoder go over every block thousands of times.
constexpr int kMaxScans = 1000;
// And all the scans together may not go over the picture's blocks more often
// than this; the usual ten scans of a progressive file come to about five.
constexpr std::int64_t kMaxScanPasses = 16;

constexpr std::size_t kChunk = 64 * 1024;

struct Job {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jpeg_source_mgr src{};
    jpeg_progress_mgr progressMgr{};
    std::jmp_buf jump{};
    // What ended the decode, when it did not end well.
    char message[JMSG_LENGTH_MAX + 1] = {};
    bool cancelled = false;
    bool tooManyScans = false;
    bool outOfMemory = false;
    // Input.
    QIODevice* device = nullptr;
    Progress* progress = nullptr;
    unsigned char buffer[kChunk];
    std::int64_t readTotal = 0;     // bytes handed to the decoder
    std::int64_t readAllowed = 0;   // beyond this the rest is junk
    std::int64_t rowBytesBound = 0; // most compressed bytes one block row can hold
    bool hitEnd = false;            // the file ended before the decoder did
    bool junk = false;              // the decoder was cut off in junk
    int rows = 0;                   // picture rows read so far, for Progress
    std::int64_t scanWork = 0;      // component-blocks visited by all scans so far
    std::int64_t scanWorkLimit = 0;
};

Job* JobOf(j_common_ptr c) { return reinterpret_cast<Job*>(reinterpret_cast<char*>(c) - offsetof(Job, cinfo)); }

void ErrorExit(j_common_ptr c)
{
    Job* job = JobOf(c);
    (*c->err->format_message)(c, job->message);
    if (c->err->msg_code == JERR_OUT_OF_MEMORY) job->outOfMemory = true;
    std::longjmp(job->jump, 1);
}

// Warnings (corrupt data the decoder works around) are not printed; the
// last one is kept for a later refusal's message.
void EmitMessage(j_common_ptr c, int level)
{
    if (level < 0) (*c->err->format_message)(c, JobOf(c)->message);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

void InsertEnd(Job* job)
{
    static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
    job->src.next_input_byte = kEoi;
    job->src.bytes_in_buffer = 2;
}

boolean FillInput(j_decompress_ptr c)
{
    Job* job = JobOf(reinterpret_cast<j_common_ptr>(c));
    if (job->hitEnd || job->junk) {
        InsertEnd(job);
        return TRUE;
    }
    if (job->readTotal >= job->readAllowed) {
        // Far more bytes than any picture data so far needs: the rest is
        // treated as the end instead of being read.
        job->junk = true;
        InsertEnd(job);
        return TRUE;
    }
    const qint64 n = job->device->read(reinterpret_cast<char*>(job->buffer), kChunk);
    if (n <= 0) {
        job->hitEnd = true;
        InsertEnd(job);
        return TRUE;
    }
    job->readTotal += n;
    job->src.next_input_byte = job->buffer;
    job->src.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void SkipInput(j_decompress_ptr c, long count)
{
    if (count <= 0) return;
    while (count > static_cast<long>(c->src->bytes_in_buffer)) {
        count -= static_cast<long>(c->src->bytes_in_buffer);
        c->src->bytes_in_buffer = 0;
        (void)(*c->src->fill_input_buffer)(c);
    }
    c->src->next_input_byte += count;
    c->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Called for every block row the decoder takes in and every row it puts out.
void Monitor(j_common_ptr c)
{
    Job* job = JobOf(c);
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    job->readAllowed = job->readTotal + kJunkAllowance + job->rowBytesBound;
    if (d->input_scan_number > kMaxScans || (job->scanWorkLimit > 0 && job->scanWork > job->scanWorkLimit)) {
        job->tooManyScans = true;
        std::longjmp(job->jump, 1);
    }
    if (d->output_scanline == 0) {
        // Taking in scans: each call takes one more row of blocks of the
        // scan's components.
        for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
            if (const jpeg_component_info* comp = d->cur_comp_info[i])
                job->scanWork += std::int64_t{comp->width_in_blocks} * comp->v_samp_factor;
        if (!StepOk(job->progress, d->input_scan_number, 0)) {
            job->cancelled = true;
            std::longjmp(job->jump, 1);
        }
    }
}

// Orientation 1..8 from the first EXIF segment; 1 when there is none.
int ExifOrientation(j_decompress_ptr c)
{
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return decode::ExifOrientation(m->data, m->data_length);
    return 1;
}

// Parts of the decode that live across the library's long jumps.
struct Result {
    Bitmap24 bmp;
    std::unique_ptr<Placer> placer;
    std::unique_ptr<ColorTransform> color;
    std::vector<unsigned char> row;
    std::vector<unsigned char> row2;
    bool sizeChecked = false;
};

// Header; then, once the caller has checked the size, the pixels. Returns
// false when the library gave up (job says why).
bool Header(Job& job)
{
    if (setjmp(job.jump)) return false;
    jpeg_create_decompress(&job.cinfo);
    job.cinfo.src = &job.src;
    job.src.init_source = InitSource;
    job.src.fill_input_buffer = FillInput;
    job.src.skip_input_data = SkipInput;
    job.src.resync_to_restart = jpeg_resync_to_restart;
    job.src.term_source = TermSource;
    job.cinfo.progress = &job.progressMgr;
    job.progressMgr.progress_monitor = Monitor;
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) {
        std::strcpy(job.message, "no picture in the file");
        return false;
    }
    return true;
}

bool Pixels(Job& job, Result& res)
{
    if (setjmp(job.jump)) return false;
    j_decompress_ptr c = &job.cinfo;
    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(c);
    // A block row holds at most about 200 bytes a block at the worst
    // quantisation; with a margin, this bounds the data of one row.
    job.rowBytesBound = std::int64_t{c->MCUs_per_row > 0 ? c->MCUs_per_row : (c->image_width + 7) / 8} * 10 * 400;
    job.readAllowed = job.readTotal + kJunkAllowance + job.rowBytesBound;
    jpeg_start_decompress(c);
    if (c->output_components != (cmyk ? 4 : 3)) {
        std::strcpy(job.message, "unexpected colour components");
        return false;
    }
    const int w = static_cast<int>(c->output_width);
    const int h = static_cast<int>(c->output_height);
    // A baseline file gives its rows as it reads them; a progressive one
    // only after reading all of it.
    const bool rowsAsRead = !jpeg_has_multiple_scans(c);
    for (int y = 0; y < h; ++y) {
        unsigned char* direct = (cmyk || res.color->Active()) ? nullptr : res.placer->Direct(y);
        JSAMPROW target = direct ? direct : res.row.data();
        if (jpeg_read_scanlines(c, &target, 1) != 1) {
            std::strcpy(job.message, "rows missing");
            return false;
        }
        if (job.hitEnd) return true; // cut short; the caller refuses it
        if (!direct) {
            if (cmyk) {
                res.color->ApplyCmyk(res.row.data(), res.row2.data(), w);
                res.placer->Put(y, res.row2.data());
            } else {
                res.color->ApplyBgr(res.row.data(), w);
                res.placer->Put(y, res.row.data());
            }
        }
        if (rowsAsRead) res.placer->RowsDone(y + 1);
        if ((y & 63) == 63 && !StepOk(job.progress, y + 1, h)) {
            job.cancelled = true;
            return false;
        }
    }
    // The markers after the last scan, up to the end marker, so that a file
    // cut short there is still noticed; junk beyond the allowance is not read.
    job.readAllowed = job.readTotal + kJunkAllowance;
    job.progressMgr.progress_monitor = nullptr;
    c->progress = nullptr;
    jpeg_finish_decompress(c);
    return true;
}

} // namespace

Bitmap24 DecodeJpeg(const Input& in)
{
    auto job = std::make_unique<Job>();
    job->device = in.device;
    job->progress = in.progress;
    job->readAllowed = kJunkAllowance;
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = ErrorExit;
    job->err.emit_message = EmitMessage;
    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&job->cinfo};

    Result res;
    auto failed = [&]() {
        if (job->cancelled) throw PictureCancelled();
        if (job->tooManyScans)
            Fail(QStringLiteral("JPEGのスキャンが多すぎます。%1番目のスキャンで読み込みを止めました。壊れたファイルか、読み込みを遅くするためのファイルです。%2")
                     .arg(job->cinfo.input_scan_number)
                     .arg(Where(in.source)));
        if (job->outOfMemory) FailOutOfMemory(job->cinfo.image_width, job->cinfo.image_height);
        if (job->hitEnd) FailCutShort(in);
        if (job->junk) FailTooMuchJunk(in);
        FailUnreadable(in, job->message);
    };
    if (!Header(*job)) failed();
    if (job->hitEnd) FailCutShort(in);
    j_decompress_ptr c = &job->cinfo;
    CheckSize(c->image_width, c->image_height, in.source);
    std::int64_t blocks = 0;
    for (int i = 0; i < c->num_components; ++i)
        blocks += std::int64_t{c->comp_info[i].width_in_blocks} * c->comp_info[i].height_in_blocks;
    job->scanWorkLimit = blocks * kMaxScanPasses + 100000;

    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(c, &icc, &iccSize) && icc) {
        // Adobe's writers store CMYK inverted and say so in their APP14 segment.
        const auto kind = !cmyk ? (c->num_components == 1 ? ColorTransform::Kind::Gray : ColorTransform::Kind::Rgb)
                          : c->saw_Adobe_marker ? ColorTransform::Kind::CmykInverted
                                                : ColorTransform::Kind::Cmyk;
        res.color = std::make_unique<ColorTransform>(icc, iccSize, kind);
        std::free(icc);
    } else {
        res.color = std::make_unique<ColorTransform>();
    }
    const int orientation = ExifOrientation(c);
    try {
        res.placer = std::make_unique<Placer>(res.bmp, static_cast<int>(c->image_width),
                                              static_cast<int>(c->image_height), orientation, in.progress);
        res.row.resize(std::size_t{c->image_width} * 4);
        res.row2.resize(std::size_t{c->image_width} * 3);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(c->image_width, c->image_height);
    }
    if (!Pixels(*job, res)) failed();
    if (job->hitEnd) FailCutShort(in);
    res.placer->EndRows();
    return std::move(res.bmp);
}

} // namespace decode
