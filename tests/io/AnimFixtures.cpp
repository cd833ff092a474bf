/*
 * Builds animated GIF, WebP, JPEG XL, PNG and AVIF files in memory, and composites GIF and PNG
 * plans a second time by hand so that decoded frames can be compared with them. PatternCanvas
 * produces input pixels, a Make function turns them into file bytes, and OverWhite flattens RGBA
 * to the BGR picture to expect on screen. The PNG path has no animation encoder behind it:
 * EncodePng writes still pictures, Chunks takes them apart, and Chunk and Fctl put the parts back
 * together with animation chunks. Functions share no state, and library failures that are checked
 * surface as std::runtime_error.
 */
#include "AnimFixtures.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <jxl/encode.h>
#include <png.h>
#include <zlib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// giflib's output callback. UserData is the QByteArray pointer that MakeGif hands to EGifOpen, and
// the full n has to be returned because giflib takes a smaller count for a failed write.
int Write(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

void Check(int r, const char* what)
{
    if (r != GIF_OK) throw std::runtime_error(std::string("giflib: ") + what);
}

} // namespace

// Writes the file front to back in the order GIF demands: screen and global colours, the optional
// loop extension, then for each frame its control block, descriptor and pixel rows. The plan's
// indexes must hold w * h entries for each frame, since rows are copied without a bounds check.
QByteArray MakeGif(const GifPlan& plan)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Write, &error);
    if (!gif) throw std::runtime_error("EGifOpen");
    std::vector<GifColorType> colours;
    for (unsigned c : plan.palette)
        colours.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)});
    // giflib makes its own copy of the colours and refuses a count that is not a power of two.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    // Selects the GIF89a signature. It has to come before the screen descriptor, because the
    // signature is written along with it, and the extensions below belong to that version.
    EGifSetGifVersion(gif, true);
    Check(EGifPutScreenDesc(gif, plan.screenW, plan.screenH, 8, plan.background, map), "screen");
    if (plan.loops >= 0) {
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "leader");
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "app");
        // Sub-block id 1, then the count with its low byte first: 300 loops become 1, 44, 1, as
        // 300 = 1 * 256 + 44. A count of 0 means endless repetition, which is why "no extension"
        // needs the separate value -1.
        const unsigned char loop[3] = {1, static_cast<unsigned char>(plan.loops), static_cast<unsigned char>(plan.loops >> 8)};
        Check(EGifPutExtensionBlock(gif, 3, loop), "loop");
        Check(EGifPutExtensionTrailer(gif), "trailer");
    }
    for (const GifFramePlan& f : plan.frames) {
        // Applies to the image that follows it, so it must be written before that frame's
        // descriptor. The delay is in hundredths of a second, so the default 10 is 100 ms.
        GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), "gcb");
        Check(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, false, nullptr), "desc");
        // EGifPutLine wants a mutable row, while the plan is const, so each row goes through this
        // scratch copy.
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.w));
        for (int y = 0; y < f.h; ++y) {
            std::memcpy(row.data(), f.indexes.data() + static_cast<std::size_t>(y) * f.w, row.size());
            Check(EGifPutLine(gif, row.data(), f.w), "line");
        }
    }
    // The screen descriptor keeps its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    // Closing writes the file's end marker and releases gif, so out is complete only after this
    // call.
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile");
    return out;
}

// Replays frames 0 to k on a screen of palette indexes and converts to colours only at the end.
// Indexes leave room for two markers outside the palette: -1 for white and -2 for black where
// nothing has been drawn. Frames may hang over the right or bottom edge and are clipped there; k
// must be a valid frame number.
Bitmap24 ExpectedGifFrame(const GifPlan& plan, int k)
{
    // -1 stands for transparent (white).
    const int n = plan.screenW * plan.screenH;
    std::vector<int> screen(static_cast<std::size_t>(n), plan.frames[0].transparent >= 0 ? -1 : -2), before;
    for (int i = 0; i <= k; ++i) {
        const GifFramePlan& f = plan.frames[static_cast<std::size_t>(i)];
        // Saved before drawing, since disposal 3 brings back the screen as it was without this
        // frame.
        before = screen;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const int v = f.indexes[static_cast<std::size_t>(y * f.w + x)];
                const int sx = f.left + x, sy = f.top + y;
                if (v != f.transparent && sx < plan.screenW && sy < plan.screenH) screen[static_cast<std::size_t>(sy * plan.screenW + sx)] = v;
            }
        // A frame's disposal takes effect only when the next one is due, so frame k is shown with
        // its own disposal not yet applied.
        if (i == k) break;
        // Clears the frame's rectangle to the white marker, not to the plan's background index,
        // even where the screen started black.
        if (f.disposal == 2)
            for (int y = f.top; y < std::min(f.top + f.h, plan.screenH); ++y)
                for (int x = f.left; x < std::min(f.left + f.w, plan.screenW); ++x) screen[static_cast<std::size_t>(y * plan.screenW + x)] = -1;
        if (f.disposal == 3) screen = before;
    }
    Bitmap24 out(plan.screenW, plan.screenH);
    for (int i = 0; i < n; ++i) {
        const int v = screen[static_cast<std::size_t>(i)];
        const unsigned c = v == -1 ? 0xffffff : v == -2 ? 0 : plan.palette[static_cast<std::size_t>(v)];
        unsigned char* p = out.Bits() + 3 * static_cast<std::size_t>(i);
        // Blue first: 0x102030 is stored as 0x30, 0x20, 0x10.
        p[0] = static_cast<unsigned char>(c), p[1] = static_cast<unsigned char>(c >> 8), p[2] = static_cast<unsigned char>(c >> 16);
    }
    return out;
}

// All frames take the size of frame 0, and delaysMs needs an entry for each frame. An empty frame
// list throws from at(0).
QByteArray MakeWebpAnimation(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs, int loops)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("WebPAnimEncoderOptionsInit");
    options.anim_params.loop_count = loops;
    // Keeps the encoder from choosing lossy compression for some frames.
    options.allow_mixed = 0;
    const int w = frames.at(0).w, h = frames.at(0).h;
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
    if (!enc) throw std::runtime_error("WebPAnimEncoderNew");
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Without this the encoder may change the colour of fully transparent pixels, and the RGBA
    // read back would differ from the input.
    config.exact = 1;
    int time = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        if (!WebPPictureImportRGBA(&pic, frames[i].rgba.data(), w * 4)) throw std::runtime_error("import");
        if (!WebPAnimEncoderAdd(enc, &pic, time, &config)) throw std::runtime_error("WebPAnimEncoderAdd");
        WebPPictureFree(&pic);
        time += delaysMs[i];
    }
    // WebP gets start times, not durations, so the last frame's length is known only from this
    // closing call without a picture. Delays of 100 and 50 give starts at 0 and 100 and the end at
    // 150.
    WebPAnimEncoderAdd(enc, nullptr, time, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(enc, &data)) throw std::runtime_error("WebPAnimEncoderAssemble");
    QByteArray out(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

// Queues all frames first and then drains the encoder into a growing buffer. As with WebP, frame 0
// sets the size and each frame needs a delay.
QByteArray MakeJxlAnimation(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs, int loops)
{
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    const int w = frames.at(0).w, h = frames.at(0).h;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(w);
    info.ysize = static_cast<std::uint32_t>(h);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = 8;
    // Alpha counts as an extra channel in JPEG XL, so it is declared here beside the three colour
    // channels, and the four-channel pixel format below relies on it.
    info.num_extra_channels = 1;
    // Lossless coding needs the pixels kept in their original colour space instead of the codec's
    // internal one.
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 1000;
    info.animation.tps_denominator = 1;
    info.animation.num_loops = static_cast<std::uint32_t>(loops);
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) throw std::runtime_error("JxlEncoderSetBasicInfo");
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS) throw std::runtime_error("JxlEncoderSetColorEncoding");
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = static_cast<std::uint32_t>(delaysMs[i]);
        if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS) throw std::runtime_error("JxlEncoderSetFrameHeader");
        if (JxlEncoderAddImageFrame(settings, &format, frames[i].rgba.data(), frames[i].rgba.size()) != JXL_ENC_SUCCESS)
            throw std::runtime_error("JxlEncoderAddImageFrame");
    }
    // Tells the encoder that no more frames will come; only then can the output loop reach
    // JXL_ENC_SUCCESS.
    JxlEncoderCloseInput(enc);
    QByteArray out(1 << 16, '\0');
    std::size_t used = 0;
    for (;;) {
        // Recomputed on each pass from the offset, because the resize below may move the buffer
        // and leave an old pointer dangling. The buffer grows from 65536 to 131072 bytes and so
        // on, and is cut to the used length at the end.
        uint8_t* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        std::size_t avail = static_cast<std::size_t>(out.size()) - used;
        const JxlEncoderStatus s = JxlEncoderProcessOutput(enc, &next, &avail);
        used = static_cast<std::size_t>(next - reinterpret_cast<uint8_t*>(out.data()));
        if (s == JXL_ENC_SUCCESS) break;
        if (s != JXL_ENC_NEED_MORE_OUTPUT) throw std::runtime_error("JxlEncoderProcessOutput");
        out.resize(out.size() * 2);
    }
    out.resize(static_cast<qsizetype>(used));
    JxlEncoderDestroy(enc);
    return out;
}

namespace {

// Most significant byte first, as PNG stores its integers: 0x01020304 becomes 1, 2, 3, 4.
void Be32(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 4);
}

// Adds one PNG chunk. The length counts the body alone, while the checksum covers the type and the
// body; an empty body, as in IEND, still gets both fields. type must have at least four
// characters.
void Chunk(QByteArray& out, const char* type, const QByteArray& body)
{
    Be32(out, static_cast<std::uint32_t>(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    out.append(typed);
    Be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size()))));
}

QByteArray Be32s(std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (std::uint32_t v : values) Be32(out, v);
    return out;
}

// Body of a frame control chunk, 26 bytes: five 32-bit numbers, two 16-bit ones for the delay as a
// fraction of a second, and one byte each for dispose and blend.
QByteArray Fctl(std::uint32_t seq, int w, int h, int x, int y, int num, int den, int dispose, int blend)
{
    QByteArray b = Be32s({seq, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(x),
                          static_cast<std::uint32_t>(y)});
    const char rest[6] = {static_cast<char>(num >> 8), static_cast<char>(num), static_cast<char>(den >> 8),
                          static_cast<char>(den), static_cast<char>(dispose), static_cast<char>(blend)};
    b.append(rest, 6);
    return b;
}

struct PngChunk {
    QByteArray type, body;
};

// Splits a PNG into its chunks, dropping lengths and checksums without verifying them. Starts at 8
// to skip the signature; the 12 bytes around each body are length, type and checksum, so an IHDR
// with 13 bytes at offset 8 puts the next chunk at 33.
std::vector<PngChunk> Chunks(const QByteArray& png)
{
    std::vector<PngChunk> out;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData()) + at;
        const qsizetype n = static_cast<qsizetype>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | p[2] << 8 | p[3]);
        out.push_back({png.mid(at + 4, 4), png.mid(at + 8, n)});
        at += 12 + n;
    }
    return out;
}

void WritePng(png_structp png, png_bytep data, png_size_t n) { static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n)); }
// Output goes straight to memory, so there is nothing to flush. The function still has to be
// passed, because libpng's default would treat the QByteArray pointer as a FILE.
void FlushPng(png_structp) {}

// Every picture is written as non-interlaced 8-bit RGBA, so the data of any frame fits under the
// single IHDR that MakeApng emits.
QByteArray EncodePng(const RgbaCanvas& c)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng write");
    png_set_write_fn(png, &out, WritePng, FlushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.w), static_cast<png_uint_32>(c.h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < c.h; ++y) png_write_row(png, c.rgba.data() + static_cast<std::size_t>(y) * c.w * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

// Encodes each frame as a separate PNG and moves its compressed data into one file. With
// defaultIsFrame0, frame 0 is stored as the ordinary IDAT picture and so must cover the whole
// canvas.
QByteArray MakeApng(const ApngSpec& plan)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // One counter runs through fcTL and fdAT together, while IDAT carries no number. Two frames
    // with one data chunk each give fcTL 0, IDAT, fcTL 1, fdAT 2.
    std::uint32_t seq = 0;
    // A blank canvas of full size, encoded for its IHDR and, when the default picture stands
    // apart, for its transparent IDAT data.
    const std::vector<PngChunk> first = Chunks(EncodePng(RgbaCanvas{plan.w, plan.h, std::vector<unsigned char>(static_cast<std::size_t>(plan.w) * plan.h * 4)}));
    Chunk(out, "IHDR", first[0].body);
    Chunk(out, "acTL", Be32s({static_cast<std::uint32_t>(plan.frames.size()), static_cast<std::uint32_t>(plan.plays)}));
    if (!plan.defaultIsFrame0) {
        // A default picture of its own, shown by readers without animation.
        for (const PngChunk& c : first)
            if (c.type == "IDAT") Chunk(out, "IDAT", c.body);
    }
    for (std::size_t i = 0; i < plan.frames.size(); ++i) {
        const ApngFrameSpec& f = plan.frames[i];
        Chunk(out, "fcTL", Fctl(seq++, f.pixels.w, f.pixels.h, f.x, f.y, f.delayNum, f.delayDen, f.dispose, f.blend));
        for (const PngChunk& c : Chunks(EncodePng(f.pixels))) {
            if (c.type != "IDAT") continue;
            if (i == 0 && plan.defaultIsFrame0) Chunk(out, "IDAT", c.body);
            else Chunk(out, "fdAT", Be32s({seq++}) + c.body);
        }
    }
    Chunk(out, "IEND", {});
    return out;
}

// Replays frames 0 to k on a canvas that starts fully transparent. Frames must lie inside the
// canvas, as nothing is clipped here.
RgbaCanvas ExpectedApngFrame(const ApngSpec& plan, int k)
{
    RgbaCanvas c{plan.w, plan.h, std::vector<unsigned char>(static_cast<std::size_t>(plan.w) * plan.h * 4)};
    for (int i = 0; i <= k; ++i) {
        const ApngFrameSpec& f = plan.frames[static_cast<std::size_t>(i)];
        const RgbaCanvas before = c;
        for (int y = 0; y < f.pixels.h; ++y)
            for (int x = 0; x < f.pixels.w; ++x) {
                const unsigned char* s = f.pixels.rgba.data() + 4 * static_cast<std::size_t>(y * f.pixels.w + x);
                unsigned char* d = c.rgba.data() + 4 * static_cast<std::size_t>((f.y + y) * plan.w + f.x + x);
                if (f.blend == 0) {
                    std::memcpy(d, s, 4);
                    continue;
                }
                // Source 200 at alpha 128 over an opaque 100 gives sa = 0.502 and a = 1, so 200 *
                // 0.502 + 100 * 0.498 rounds to 150. If both are fully transparent, a is 0 and the
                // colour is set to 0 to avoid dividing by it.
                const double sa = s[3] / 255.0, da = d[3] / 255.0, a = sa + da * (1 - sa);
                for (int ch = 0; ch < 3; ++ch) d[ch] = a == 0 ? 0 : static_cast<unsigned char>(std::lround((s[ch] * sa + d[ch] * da * (1 - sa)) / a));
                d[3] = static_cast<unsigned char>(std::lround(a * 255));
            }
        if (i == k) break;
        // Frame 0 has no earlier picture to restore, so code 2 counts as clearing to transparent.
        const int dispose = i == 0 && f.dispose == 2 ? 1 : f.dispose;
        for (int y = 0; y < f.pixels.h && dispose; ++y)
            for (int x = 0; x < f.pixels.w; ++x) {
                const std::size_t at = 4 * static_cast<std::size_t>((f.y + y) * plan.w + f.x + x);
                for (int ch = 0; ch < 4; ++ch) c.rgba[at + ch] = dispose == 1 ? 0 : before.rgba[at + ch];
            }
    }
    return c;
}

// Copies the chunks through in order and inserts the animation chunks between them, so palette and
// other chunks stay in place and any colour type works. The input needs IHDR as its first chunk.
QByteArray TwoFramesOf(const QByteArray& png)
{
    const std::vector<PngChunk> chunks = Chunks(png);
    const QByteArray& ihdr = chunks.at(0).body;
    const auto* h = reinterpret_cast<const unsigned char*>(ihdr.constData());
    const int w = static_cast<int>(std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | h[2] << 8 | h[3]);
    const int ht = static_cast<int>(std::uint32_t{h[4]} << 24 | std::uint32_t{h[5]} << 16 | h[6] << 8 | h[7]);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray idat;
    bool framed = false;
    for (const PngChunk& c : chunks) {
        // Only the first IDAT gets a frame control before it, as one picture may be spread over
        // several IDAT chunks.
        if (c.type == "IDAT" && !framed) {
            Chunk(out, "fcTL", Fctl(0, w, ht, 0, 0, 1, 10, 0, 0));
            framed = true;
        }
        if (c.type == "IEND") {
            Chunk(out, "fcTL", Fctl(1, w, ht, 0, 0, 1, 10, 0, 0));
            // IDAT bodies are pieces of one compressed stream, so joined together they serve as a
            // single fdAT. Its number 2 follows the two fcTL chunks, 0 and 1.
            Chunk(out, "fdAT", Be32s({2}) + idat);
        }
        Chunk(out, c.type.constData(), c.body);
        if (c.type == "IHDR") Chunk(out, "acTL", Be32s({2, 0}));
        if (c.type == "IDAT") idat += c.body;
    }
    return out;
}

// Each frame goes from RGBA to planes, then to the encoder, which writes the whole file at the
// end. delaysMs needs an entry for each frame.
QByteArray MakeAvifSequence(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs)
{
    avifEncoder* enc = avifEncoderCreate();
    enc->codecChoice = AVIF_CODEC_CHOICE_AOM;
    enc->maxThreads = 1;
    enc->speed = 8;
    enc->minQuantizer = enc->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    enc->minQuantizerAlpha = enc->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    // A thousand ticks a second, so the delays can be passed on as they are.
    enc->timescale = 1000;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const RgbaCanvas& c = frames[i];
        avifImage* image = avifImageCreate(static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h), 8, AVIF_PIXEL_FORMAT_YUV444);
        // Identity stores the RGB channels as planes without colour conversion. Together with
        // 4:4:4 sampling and full range this avoids the rounding and chroma loss that would defeat
        // lossless quantizers.
        image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
        image->yuvRange = AVIF_RANGE_FULL;
        image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
        image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        // The wrapper only borrows the canvas; the conversion reads from it, hence the cast and no
        // matching free.
        rgb.pixels = const_cast<uint8_t*>(c.rgba.data());
        rgb.rowBytes = static_cast<std::uint32_t>(c.w * 4);
        if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) throw std::runtime_error("avifImageRGBToYUV");
        if (avifEncoderAddImage(enc, image, static_cast<std::uint64_t>(delaysMs[i]), AVIF_ADD_IMAGE_FLAG_NONE) != AVIF_RESULT_OK)
            throw std::runtime_error("avifEncoderAddImage");
        avifImageDestroy(image);
    }
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderFinish(enc, &out) != AVIF_RESULT_OK) throw std::runtime_error("avifEncoderFinish");
    const QByteArray bytes(reinterpret_cast<const char*>(out.data), static_cast<qsizetype>(out.size));
    avifRWDataFree(&out);
    avifEncoderDestroy(enc);
    return bytes;
}

// Values wrap at 256 and depend only on position and seed, so the same arguments repeat the same
// canvas. At x = 1, y = 2, seed = 1 the pixel is 98, 123, 188 with alpha 42. With alpha on, pixels
// where x + y + seed divides by 5 are fully transparent but keep their colour.
RgbaCanvas PatternCanvas(int w, int h, int seed, bool alpha)
{
    RgbaCanvas c{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = c.rgba.data() + 4 * static_cast<std::size_t>(y * w + x);
            p[0] = static_cast<unsigned char>(x * 37 + seed * 61);
            p[1] = static_cast<unsigned char>(y * 53 + seed * 17);
            p[2] = static_cast<unsigned char>((x ^ y) * 29 + seed * 101);
            p[3] = alpha ? static_cast<unsigned char>((x + y + seed) % 5 == 0 ? 0 : (x * 7 + y * 11 + seed * 13) % 256) : 255;
        }
    return c;
}

// Colour 100 at alpha 128 becomes 100 * 128 / 255 + 127, rounded to 177; alpha 0 gives pure white.
// The index 2 - ch swaps red and blue on the way.
Bitmap24 OverWhite(const RgbaCanvas& c)
{
    Bitmap24 out(c.w, c.h);
    for (int i = 0; i < c.w * c.h; ++i) {
        const unsigned char* s = c.rgba.data() + 4 * static_cast<std::size_t>(i);
        unsigned char* d = out.Bits() + 3 * static_cast<std::size_t>(i);
        for (int ch = 0; ch < 3; ++ch)
            d[ch] = static_cast<unsigned char>(std::lround(s[2 - ch] * s[3] / 255.0 + 255 - s[3]));
    }
    return out;
}
