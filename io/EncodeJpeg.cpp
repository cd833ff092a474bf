// JPEG through libjpeg, a row at a time, so that a cancel stops it between rows.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "EncodeInternal.h"

namespace encode {
namespace {

// The compressor and its output, released however the encode ends.
struct JpegJob {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    jpeg_destination_mgr dest{};
    std::vector<unsigned char> chunk = std::vector<unsigned char>(64 * 1024);
    QByteArray bytes;
    bool cancelled = false;

    ~JpegJob() { jpeg_destroy_compress(&cinfo); }
    static JpegJob* Of(j_compress_ptr c) { return static_cast<JpegJob*>(c->client_data); }

    // The filled part of the chunk onto the output. Called from libjpeg, so
    // a failed allocation ends the encode its own way.
    void Flush(j_compress_ptr c, std::size_t n)
    {
        bool full = false;
        try {
            bytes.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(n));
        } catch (const std::bad_alloc&) {
            full = true;
        }
        if (full) {
            c->err->msg_code = JERR_OUT_OF_MEMORY;
            (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
        }
        dest.next_output_byte = chunk.data();
        dest.free_in_buffer = chunk.size();
    }
};

void ErrorExit(j_common_ptr c)
{
    JpegJob* job = static_cast<JpegJob*>(c->client_data);
    (*c->err->format_message)(c, job->message);
    std::longjmp(job->jump, 1);
}

// Everything between setjmp and libjpeg's longjmp: no object with a
// destructor lives in this frame.
bool Compress(JpegJob& job, const Bitmap24& view, Progress* progress)
{
    jpeg_compress_struct& c = job.cinfo;
    if (setjmp(job.jump)) return false;
    jpeg_create_compress(&c);
    c.client_data = &job;
    job.dest.init_destination = [](j_compress_ptr cc) { JpegJob::Of(cc)->Flush(cc, 0); };
    job.dest.empty_output_buffer = [](j_compress_ptr cc) -> boolean {
        JpegJob::Of(cc)->Flush(cc, JpegJob::Of(cc)->chunk.size());
        return TRUE;
    };
    job.dest.term_destination = [](j_compress_ptr cc) {
        JpegJob* j = JpegJob::Of(cc);
        j->Flush(cc, j->chunk.size() - j->dest.free_in_buffer);
    };
    c.dest = &job.dest;
    c.image_width = static_cast<JDIMENSION>(view.Width());
    c.image_height = static_cast<JDIMENSION>(view.Height());
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    c.dct_method = JDCT_ISLOW;
    for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        if (c.next_scanline % 64 == 0 && !StepOk(progress, c.next_scanline, c.image_height)) {
            job.cancelled = true;
            return false;
        }
        JSAMPROW row = const_cast<JSAMPROW>(view.ScanLine(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

} // namespace

// Quality 100 and full-resolution chroma: a saved view keeps sharp colour edges.
QByteArray EncodeJpeg(const Bitmap24& view, Progress* progress)
{
    auto job = std::make_unique<JpegJob>();
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = ErrorExit;
    job->cinfo.client_data = job.get();
    if (!Compress(*job, view, progress)) {
        if (job->cancelled) throw PictureCancelled();
        EncodeFail("JPEG", QString::fromLocal8Bit(job->message));
    }
    return std::move(job->bytes);
}

} // namespace encode
