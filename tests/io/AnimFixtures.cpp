#include "AnimFixtures.h"

#include <gif_lib.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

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

QByteArray MakeGif(const GifSpec& spec)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Write, &error);
    if (!gif) throw std::runtime_error("EGifOpen");
    std::vector<GifColorType> colours;
    for (unsigned c : spec.palette)
        colours.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    EGifSetGifVersion(gif, true);
    Check(EGifPutScreenDesc(gif, spec.screenW, spec.screenH, 8, spec.background, map), "screen");
    if (spec.loops >= 0) {
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "leader");
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "app");
        const unsigned char loop[3] = {1, static_cast<unsigned char>(spec.loops), static_cast<unsigned char>(spec.loops >> 8)};
        Check(EGifPutExtensionBlock(gif, 3, loop), "loop");
        Check(EGifPutExtensionTrailer(gif), "trailer");
    }
    for (const GifFrameSpec& f : spec.frames) {
        GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), "gcb");
        Check(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, false, nullptr), "desc");
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.w));
        for (int y = 0; y < f.h; ++y) {
            std::memcpy(row.data(), f.indexes.data() + static_cast<std::size_t>(y) * f.w, row.size());
            Check(EGifPutLine(gif, row.data(), f.w), "line");
        }
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile");
    return out;
}

Bitmap24 ExpectedGifFrame(const GifSpec& spec, int k)
{
    // -1 stands for transparent (white).
    const int n = spec.screenW * spec.screenH;
    std::vector<int> screen(static_cast<std::size_t>(n), spec.frames[0].transparent >= 0 ? -1 : -2), before;
    for (int i = 0; i <= k; ++i) {
        const GifFrameSpec& f = spec.frames[static_cast<std::size_t>(i)];
        before = screen;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                const int v = f.indexes[static_cast<std::size_t>(y * f.w + x)];
                const int sx = f.left + x, sy = f.top + y;
                if (v != f.transparent && sx < spec.screenW && sy < spec.screenH) screen[static_cast<std::size_t>(sy * spec.screenW + sx)] = v;
            }
        if (i == k) break;
        if (f.disposal == 2)
            for (int y = f.top; y < std::min(f.top + f.h, spec.screenH); ++y)
                for (int x = f.left; x < std::min(f.left + f.w, spec.screenW); ++x) screen[static_cast<std::size_t>(y * spec.screenW + x)] = -1;
        if (f.disposal == 3) screen = before;
    }
    Bitmap24 out(spec.screenW, spec.screenH);
    for (int i = 0; i < n; ++i) {
        const int v = screen[static_cast<std::size_t>(i)];
        const unsigned c = v == -1 ? 0xffffff : v == -2 ? 0 : spec.palette[static_cast<std::size_t>(v)];
        unsigned char* p = out.Bits() + 3 * static_cast<std::size_t>(i);
        p[0] = static_cast<unsigned char>(c), p[1] = static_cast<unsigned char>(c >> 8), p[2] = static_cast<unsigned char>(c >> 16);
    }
    return out;
}

QByteArray MakeWebpAnimation(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs, int loops)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("WebPAnimEncoderOptionsInit");
    options.anim_params.loop_count = loops;
    options.allow_mixed = 0;
    const int w = frames.at(0).w, h = frames.at(0).h;
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
    if (!enc) throw std::runtime_error("WebPAnimEncoderNew");
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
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
    WebPAnimEncoderAdd(enc, nullptr, time, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(enc, &data)) throw std::runtime_error("WebPAnimEncoderAssemble");
    QByteArray out(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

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
    info.num_extra_channels = 1;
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
    JxlEncoderCloseInput(enc);
    QByteArray out(1 << 16, '\0');
    std::size_t used = 0;
    for (;;) {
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
