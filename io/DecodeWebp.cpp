// WebP through libwebp. The demuxer finds the first frame, the ICC profile
// and the EXIF data; the incremental decoder writes the frame, straight into
// the working bitmap when nothing has to change on the way (no alpha, no
// turning), else through one frame-sized buffer. Finished top rows are
// handed on while the rest decodes.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DecodeInternal.h"

namespace decode {
namespace {

constexpr qint64 kReadChunk = 1 << 20;
// Lossless data of a hostile but valid picture stays below this many bytes
// a pixel; more before the first frame is whole counts as junk.
constexpr std::int64_t kMaxBytesPerPixel = 5;

const char* StatusText(VP8StatusCode s)
{
    switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP: out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP: bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP: unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP: not enough data";
    default: return "WebP: decoding failed";
    }
}

struct Demux {
    WebPDemuxer* d = nullptr;
    ~Demux() { WebPDemuxDelete(d); }
    void Reset(WebPDemuxer* n)
    {
        WebPDemuxDelete(d);
        d = n;
    }
};

struct Iterator {
    WebPIterator it{};
    ~Iterator() { WebPDemuxReleaseIterator(&it); }
};

struct ChunkIterator {
    WebPChunkIterator it{};
    bool found = false;
    ~ChunkIterator()
    {
        if (found) WebPDemuxReleaseChunkIterator(&it);
    }
};

struct Incremental {
    WebPIDecoder* d = nullptr;
    ~Incremental()
    {
        if (d) WebPIDelete(d);
    }
};

bool FirstFrameComplete(WebPDemuxer* d)
{
    Iterator i;
    return WebPDemuxGetFrame(d, 1, &i.it) && i.it.complete;
}

// Reads the file until the demuxer has the whole first frame: to the end for
// a still picture (its EXIF data comes after the pixels), up to the first
// frame for an animation. The canvas size is checked as soon as it is known.
QByteArray ReadFile(const Input& in, Demux& demux)
{
    QByteArray data;
    const qint64 fileSize = in.device->isSequential() ? -1 : in.device->size();
    std::int64_t limit = kJunkAllowance; // until the canvas is known
    bool sized = false;
    for (;;) {
        const qint64 at = data.size();
        if (fileSize > at) data.reserve(static_cast<qsizetype>(std::min<std::int64_t>(fileSize, limit)));
        // Within the known size, so that the buffer is never moved to grow.
        const qint64 want = fileSize < 0 ? kReadChunk : fileSize > at ? std::min(kReadChunk, fileSize - at) : 1;
        data.resize(at + want);
        const qint64 n = in.device->read(data.data() + at, want);
        data.resize(at + std::max<qint64>(n, 0));
        const bool end = n <= 0;

        WebPData bytes{reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size())};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        demux.Reset(WebPDemuxPartial(&bytes, &state));
        if (!demux.d || state == WEBP_DEMUX_PARSE_ERROR) {
            if (state == WEBP_DEMUX_PARSING_HEADER && !end) continue;
            if (state == WEBP_DEMUX_PARSING_HEADER && data.size() >= 12 && data.startsWith("RIFF") &&
                data.mid(8, 4) == "WEBP")
                FailCutShort(in);
            FailUnreadable(in, "WebP: not a WebP file");
        }
        if (!sized && state >= WEBP_DEMUX_PARSED_HEADER) {
            const std::int64_t w = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
            const std::int64_t h = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
            CheckSize(w, h, in.source);
            limit = data.size() + kJunkAllowance + kMaxBytesPerPixel * w * h;
            sized = true;
        }
        if (state == WEBP_DEMUX_DONE) return data;
        const bool frameDone = sized && FirstFrameComplete(demux.d);
        if (frameDone && (WebPDemuxGetI(demux.d, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)) return data;
        if (end) FailCutShort(in);
        if (data.size() >= limit) {
            if (frameDone) return data; // what follows the picture cannot change it
            FailTooMuchJunk(in);
        }
        if (!StepOk(in.progress, 0, 0)) throw PictureCancelled();
    }
}

} // namespace

Bitmap24 DecodeWebp(const Input& in)
{
    Demux demux;
    QByteArray data = ReadFile(in, demux);
    const int cw = static_cast<int>(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH));
    const int ch = static_cast<int>(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT));
    const std::uint32_t flags = WebPDemuxGetI(demux.d, WEBP_FF_FORMAT_FLAGS);
    Iterator frame;
    if (!WebPDemuxGetFrame(demux.d, 1, &frame.it) || !frame.it.complete) FailUnreadable(in, "WebP: no picture in the file");
    const WebPIterator& f = frame.it;

    int orientation = 1;
    ChunkIterator exif, icc;
    if ((flags & EXIF_FLAG) && (exif.found = WebPDemuxGetChunk(demux.d, "EXIF", 1, &exif.it)))
        orientation = ExifOrientation(exif.it.chunk.bytes, exif.it.chunk.size);
    if (flags & ICCP_FLAG) icc.found = WebPDemuxGetChunk(demux.d, "ICCP", 1, &icc.it);
    const ColorTransform color(icc.found ? icc.it.chunk.bytes : nullptr, icc.found ? icc.it.chunk.size : 0,
                               ColorTransform::Kind::Rgb);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) FailUnreadable(in, "WebP: library version mismatch");
    const VP8StatusCode featured = WebPGetFeatures(f.fragment.bytes, f.fragment.size, &config.input);
    if (featured != VP8_STATUS_OK) FailUnreadable(in, StatusText(featured));
    if (config.input.width != f.width || config.input.height != f.height)
        FailUnreadable(in, "WebP: frame size differs from its header");
    const bool alpha = config.input.has_alpha;
    const int w = f.width, h = f.height;
    const bool covers = f.x_offset == 0 && f.y_offset == 0 && w == cw && h == ch;
    const bool direct = !alpha && orientation == 1;

    Bitmap24 bmp;
    std::vector<unsigned char> buffer, row;
    std::unique_ptr<Placer> placer;
    try {
        placer = std::make_unique<Placer>(bmp, cw, ch, orientation, in.progress);
        if (direct) {
            // The canvas outside the first frame is transparent.
            if (!covers) std::memset(bmp.Bits(), 255, bmp.ByteSize());
        } else {
            buffer.resize(std::size_t{static_cast<unsigned>(w)} * h * (alpha ? 4 : 3));
            row.resize(std::size_t{static_cast<unsigned>(cw)} * 3);
        }
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(cw, ch);
    }
    WebPDecBuffer& out = config.output;
    out.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    out.is_external_memory = 1;
    if (direct) {
        out.u.RGBA.rgba = bmp.ScanLine(f.y_offset) + 3 * std::size_t{static_cast<unsigned>(f.x_offset)};
        out.u.RGBA.stride = static_cast<int>(bmp.Stride());
        out.u.RGBA.size = bmp.Stride() * (h - 1) + 3 * std::size_t{static_cast<unsigned>(w)};
    } else {
        out.u.RGBA.rgba = buffer.data();
        out.u.RGBA.stride = w * (alpha ? 4 : 3);
        out.u.RGBA.size = buffer.size();
    }

    // Canvas rows up to `end` get their final pixels (alpha over white, the
    // colour profile) and are handed on, so that the view can be drawn from
    // the top rows while the rest decodes.
    int placed = 0;
    const auto place = [&](int end) {
        if (end <= placed) return;
        for (int y = placed; y < end; ++y) {
            if (direct) {
                color.ApplyBgr(bmp.ScanLine(y), cw);
                continue;
            }
            std::fill(row.begin(), row.end(), 255);
            const int fy = y - f.y_offset;
            if (fy >= 0 && fy < h) {
                const unsigned char* s = buffer.data() + std::size_t{static_cast<unsigned>(fy)} * out.u.RGBA.stride;
                unsigned char* d = row.data() + 3 * std::size_t{static_cast<unsigned>(f.x_offset)};
                if (alpha) {
                    for (int x = 0; x < w; ++x, s += 4, d += 3) {
                        d[0] = OverWhite(s[0], s[3]);
                        d[1] = OverWhite(s[1], s[3]);
                        d[2] = OverWhite(s[2], s[3]);
                    }
                } else {
                    std::memcpy(d, s, 3 * std::size_t{static_cast<unsigned>(w)});
                }
            }
            color.ApplyBgr(row.data(), cw);
            placer->Put(y, row.data());
        }
        placer->RowsDone(end);
        placed = end;
    };

    // Fed in steps, for progress and cancel between them and for the rows
    // finished at each.
    {
        Incremental dec;
        dec.d = WebPIDecode(nullptr, 0, &config);
        if (!dec.d) FailOutOfMemory(cw, ch);
        const std::size_t total = f.fragment.size;
        const std::size_t step = std::max<std::size_t>(total / 64, 32 * 1024);
        std::size_t fed = 0;
        VP8StatusCode status = VP8_STATUS_SUSPENDED;
        while (status == VP8_STATUS_SUSPENDED && fed < total) {
            fed = std::min(total, fed + step);
            status = WebPIUpdate(dec.d, f.fragment.bytes, fed);
            int frameRows = 0;
            // Rows above the frame are final from the start; those below it
            // only once the frame is whole.
            if ((status == VP8_STATUS_SUSPENDED || status == VP8_STATUS_OK) &&
                WebPIDecGetRGB(dec.d, &frameRows, nullptr, nullptr, nullptr) && frameRows > 0)
                place(frameRows >= h ? f.y_offset + h : f.y_offset + frameRows);
            if (!StepOk(in.progress, static_cast<std::int64_t>(fed), static_cast<std::int64_t>(total)))
                throw PictureCancelled();
        }
        if (status == VP8_STATUS_SUSPENDED) FailCutShort(in);
        if (status == VP8_STATUS_OUT_OF_MEMORY) FailOutOfMemory(cw, ch);
        if (status != VP8_STATUS_OK) FailUnreadable(in, StatusText(status));
    }
    data = QByteArray(); // the file is done with
    try {
        place(ch);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(cw, ch);
    }
    placer->EndRows();
    return bmp;
}

} // namespace decode
