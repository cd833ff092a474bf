// JPEG XL through libjxl: the first displayed frame, upright (the library
// applies the orientation). Three 8-bit channels go straight into the working
// bitmap as the library's output buffer and are put in order afterwards: the
// library (0.7) writes a buffer as it decodes, while for its output callback
// it first builds the whole frame in floats, four pictures more at the peak.
// Alpha and deeper samples, wider than the bitmap, come through the callback.
// The file is fed in chunks, so progress and cancel come between them.
#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "DecodeInternal.h"
#include "JxlColour.h"

namespace decode {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
// Lossless data stays well below this many bytes a pixel (16-bit RGBA is 8 raw).
constexpr std::int64_t kMaxBytesPerPixel = 12;

struct Decoder {
    JxlDecoder* d = JxlDecoderCreate(nullptr);
    ~Decoder()
    {
        if (d) JxlDecoderDestroy(d);
    }
};

struct Output {
    Bitmap24* bmp = nullptr;
    std::unique_ptr<DeepRows> rows;
    std::vector<float> work;
    std::size_t bytesPerPixel = 0;
    Progress* progress = nullptr;
    std::int64_t pixelsDone = 0, pixelsTotal = 0, nextStep = 0;
    bool cancelled = false;
    bool failed = false;
};

void PutPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels)
{
    auto* o = static_cast<Output*>(opaque);
    if (o->failed || o->cancelled) return;
    // The library stays inside the picture; checked anyway, since a bad row
    // would write outside the bitmap.
    if (y >= static_cast<std::size_t>(o->bmp->Height()) || x > static_cast<std::size_t>(o->bmp->Width()) ||
        count > static_cast<std::size_t>(o->bmp->Width()) - x) {
        o->failed = true;
        return;
    }
    try {
        o->rows->ToBgr(pixels, o->bmp->ScanLine(static_cast<int>(y)) + 3 * x, static_cast<int>(count), o->work);
    } catch (...) {
        o->failed = true;
        return;
    }
    o->pixelsDone += static_cast<std::int64_t>(count);
    if (o->pixelsDone >= o->nextStep) {
        o->nextStep = o->pixelsDone + o->pixelsTotal / 64 + 1;
        if (!StepOk(o->progress, o->pixelsDone, o->pixelsTotal)) o->cancelled = true;
    }
}

} // namespace

CodedColour JxlCodedColour(const JxlColorEncoding& e)
{
    CodedColour c;
    switch (e.primaries) {
    case JXL_PRIMARIES_2100: c.SetPrimaries(9); break;
    case JXL_PRIMARIES_P3: c.SetPrimaries(12); break;
    case JXL_PRIMARIES_CUSTOM:
        c.xy[0] = e.primaries_red_xy[0], c.xy[1] = e.primaries_red_xy[1];
        c.xy[2] = e.primaries_green_xy[0], c.xy[3] = e.primaries_green_xy[1];
        c.xy[4] = e.primaries_blue_xy[0], c.xy[5] = e.primaries_blue_xy[1];
        break;
    default: c.SetPrimaries(1); break;
    }
    if (e.color_space == JXL_COLOR_SPACE_GRAY) c.SetPrimaries(1); // grey stays on the neutral axis
    switch (e.white_point) {
    case JXL_WHITE_POINT_DCI: c.xy[6] = 0.314, c.xy[7] = 0.351; break;
    case JXL_WHITE_POINT_E: c.xy[6] = c.xy[7] = 1.0 / 3; break;
    case JXL_WHITE_POINT_CUSTOM: c.xy[6] = e.white_point_xy[0], c.xy[7] = e.white_point_xy[1]; break;
    default: c.xy[6] = 0.3127, c.xy[7] = 0.3290; break;
    }
    c.transfer = static_cast<int>(e.transfer_function); // the same code points
    if (e.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && e.gamma > 0) c.gamma = 1 / e.gamma;
    return c;
}

Bitmap24 DecodeJxl(const Input& in)
{
    Decoder dec;
    if (!dec.d) FailOutOfMemory(0, 0);
    JxlDecoder* d = dec.d;
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS)
        FailUnreadable(in, "JPEG XL: decoder set-up failed");

    std::vector<unsigned char> buffer(kChunk);
    std::size_t held = 0;       // bytes in the buffer the decoder has not taken yet
    std::int64_t readTotal = 0; // bytes read from the device
    std::int64_t readAllowed = kJunkAllowance;
    bool signatureChecked = false;
    JxlBasicInfo info{};
    PictureColour colour;
    Bitmap24 bmp;
    Output out;
    bool inPlace = false; // the bitmap is the library's output buffer
    out.bmp = &bmp;
    out.progress = in.progress;
    auto feed = [&] {
        const std::size_t keep = held;
        if (keep == buffer.size()) buffer.resize(buffer.size() * 2); // one box header longer than a chunk
        const qint64 n = in.device->read(reinterpret_cast<char*>(buffer.data()) + keep,
                                         static_cast<qint64>(buffer.size() - keep));
        // The decoder asked for more than there is. Not telling it that the
        // input is closed keeps it from printing its complaint on stderr.
        if (n <= 0) FailCutShort(in);
        held = keep + static_cast<std::size_t>(n);
        readTotal += n;
        if (!signatureChecked) {
            const JxlSignature sig = JxlSignatureCheck(buffer.data(), held);
            if (sig == JXL_SIG_INVALID) FailUnreadable(in, "JPEG XL: not a JPEG XL file");
            signatureChecked = sig != JXL_SIG_NOT_ENOUGH_BYTES;
        }
        if (readTotal > readAllowed) FailTooMuchJunk(in);
        JxlDecoderSetInput(d, buffer.data(), held);
        if (!StepOk(in.progress, 0, 0)) throw PictureCancelled();
    };

    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (out.cancelled) throw PictureCancelled();
        if (out.failed) FailUnreadable(in, "JPEG XL: rows outside the picture");
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT: {
            const std::size_t left = JxlDecoderReleaseInput(d);
            std::memmove(buffer.data(), buffer.data() + (held - left), left);
            held = left;
            feed();
            break;
        }
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) FailUnreadable(in, "JPEG XL: bad header");
            CheckSize(info.xsize, info.ysize, in.source);
            readAllowed = readTotal + kJunkAllowance + kMaxBytesPerPixel * info.xsize * info.ysize;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            JxlColorEncoding enc{};
            colour.gray = info.num_color_channels == 1;
            if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) ==
                    JXL_DEC_SUCCESS &&
                (enc.color_space == JXL_COLOR_SPACE_RGB || enc.color_space == JXL_COLOR_SPACE_GRAY)) {
                colour.coded = true;
                colour.numbers = JxlCodedColour(enc);
            } else {
                std::size_t size = 0;
                if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                        JXL_DEC_SUCCESS &&
                    size > 0 && size < (64u << 20)) {
                    colour.icc.resize(size);
                    if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, colour.icc.data(),
                                                       size) != JXL_DEC_SUCCESS)
                        colour.icc.clear();
                }
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            const bool alpha = info.alpha_bits > 0;
            const bool deep = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0 ||
                              (colour.coded && colour.numbers.Hdr());
            const JxlPixelFormat format{alpha ? 4u : 3u, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
            inPlace = !alpha && !deep;
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const int w = static_cast<int>(turned ? info.ysize : info.xsize);
            const int h = static_cast<int>(turned ? info.xsize : info.ysize);
            try {
                out.rows = std::make_unique<DeepRows>(static_cast<int>(format.num_channels), deep ? 65535 : 255, colour);
                out.work.reserve(std::size_t{static_cast<unsigned>(w)} * 3);
                bmp.SetSizeForOverwrite(w, h);
            } catch (const std::bad_alloc&) {
                FailOutOfMemory(w, h);
            }
            out.pixelsTotal = std::int64_t{w} * h;
            std::size_t size = 0;
            const bool accepted =
                inPlace ? JxlDecoderImageOutBufferSize(d, &format, &size) == JXL_DEC_SUCCESS &&
                              size == bmp.ByteSize() &&
                              JxlDecoderSetImageOutBuffer(d, &format, bmp.Bits(), bmp.ByteSize()) == JXL_DEC_SUCCESS
                        : JxlDecoderSetImageOutCallback(d, &format, PutPixels, &out) == JXL_DEC_SUCCESS;
            if (!accepted) FailUnreadable(in, "JPEG XL: output not accepted");
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is all that is shown; the rest is not read.
            if (bmp.Empty()) FailUnreadable(in, "JPEG XL: no picture in the file");
            if (inPlace) {
                // RGB rows to BGR (and to sRGB), each through a copy of itself.
                try {
                    std::vector<unsigned char> row(bmp.Stride());
                    for (int y = 0; y < bmp.Height(); ++y) {
                        std::memcpy(row.data(), bmp.ScanLine(y), row.size());
                        out.rows->ToBgr(row.data(), bmp.ScanLine(y), bmp.Width(), out.work);
                    }
                } catch (const std::bad_alloc&) {
                    FailOutOfMemory(bmp.Width(), bmp.Height());
                }
                if (!StepOk(in.progress, out.pixelsTotal, out.pixelsTotal)) throw PictureCancelled();
            }
            return bmp;
        case JXL_DEC_SUCCESS: FailUnreadable(in, "JPEG XL: no picture in the file");
        case JXL_DEC_ERROR:
            FailUnreadable(in, "JPEG XL: the data cannot be decoded");
        default: break; // events not asked for
        }
    }
}

} // namespace decode
