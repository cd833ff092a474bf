// GIF through giflib: the first frame on the logical screen, transparency
// over white.
//
// Two passes over the input. The first reads the headers up to the first
// frame and walks that frame's data blocks to their end marker, so that the
// screen and the frame are checked, and a file cut short is refused, before
// anything is allocated for them. The second decodes the frame's rows.
//
// The canvas follows what the program has always shown for a GIF: a screen
// side of 0 takes the frame's extent; pixels outside the first frame show its
// transparent colour (white) when it has one, else the background colour
// when there is a global colour table, else black; an index past the colour
// table shows white.
#include <gif_lib.h>

#include <algorithm>
#include <new>

#include "DecodeInternal.h"

namespace decode {
namespace {

struct Source {
    QIODevice* device = nullptr;
    bool hitEnd = false;
};

int ReadFn(GifFileType* gif, GifByteType* data, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const qint64 n = source->device->read(reinterpret_cast<char*>(data), length);
    if (n < length) source->hitEnd = true;
    return n < 0 ? 0 : static_cast<int>(n);
}

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
};

// What the first pass learns; enough to allocate and fill the canvas.
struct Layout {
    int screenW = 0, screenH = 0;
    int left = 0, top = 0, w = 0, h = 0;
    bool interlaced = false;
    int transparent = -1;
    int background = -1; // only with a global colour table
    int colours = 0;      // entries of the table in use (or declared, without one)
    std::vector<Rgb> table;
    bool hasTable = false;
};

class Gif {
public:
    explicit Gif(const Input& in) : in_(in), source_{in.device, false}
    {
        if (!in.device->seek(0)) FailUnreadable(in, {});
        int error = 0;
        gif_ = DGifOpen(&source_, ReadFn, &error);
        if (!gif_) Failed(error);
    }
    ~Gif()
    {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    Gif(const Gif&) = delete;
    Gif& operator=(const Gif&) = delete;

    GifFileType* operator->() const { return gif_; }
    GifFileType* get() const { return gif_; }

    [[noreturn]] void Failed(int error) const
    {
        if (source_.hitEnd || error == D_GIF_ERR_EOF_TOO_SOON) FailCutShort(in_);
        // giflib also reports a code size out of range as a failed read.
        if (error == D_GIF_ERR_READ_FAILED) FailUnreadable(in_, {});
        const char* text = GifErrorString(error);
        FailUnreadable(in_, text ? text : "");
    }
    [[noreturn]] void Failed() const { Failed(gif_->Error); }

    // Reads records up to the first frame's descriptor; the transparent
    // index of the graphic control block before it, or -1.
    int ToFirstFrame()
    {
        int transparent = -1;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) Failed();
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) Failed();
                return transparent;
            }
            if (type == TERMINATE_RECORD_TYPE) FailUnreadable(in_, "画像がありません。");
            if (type != EXTENSION_RECORD_TYPE) Failed(D_GIF_ERR_WRONG_RECORD);
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) Failed();
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (block)
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) Failed();
        }
    }

private:
    const Input& in_;
    Source source_;
    GifFileType* gif_ = nullptr;
};

Layout Scan(const Input& in)
{
    // The table size field of the screen descriptor, which giflib keeps only
    // when there is a table.
    const QByteArray head = in.device->seek(0) ? in.device->peek(13) : QByteArray();
    const int declaredColours = head.size() == 13 ? 2 << (static_cast<unsigned char>(head[10]) & 7) : 2;
    Gif gif(in);
    Layout l;
    l.transparent = gif.ToFirstFrame();
    const GifImageDesc& d = gif->Image;
    l.left = d.Left;
    l.top = d.Top;
    l.w = d.Width;
    l.h = d.Height;
    l.interlaced = d.Interlace;
    l.screenW = gif->SWidth > 0 ? gif->SWidth : l.left + l.w;
    l.screenH = gif->SHeight > 0 ? gif->SHeight : l.top + l.h;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (gif->SColorMap) l.background = gif->SBackGroundColor;
    l.colours = map ? map->ColorCount : declaredColours;
    if (map) {
        l.hasTable = true;
        for (int i = 0; i < map->ColorCount; ++i)
            l.table.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    CheckSize(l.screenW, l.screenH, in.source);
    // The frame's rows are decoded whole: its size drives that work.
    if (std::int64_t{l.w} * l.h > MaxPicturePixels) CheckSize(l.w, l.h, in.source);
    // The frame's data blocks must run to their end marker.
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) gif.Failed();
    while (block)
        if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) gif.Failed();
    return l;
}

// Frame row r in stored order: its row on the frame.
int FrameRow(int r, int h, bool interlaced)
{
    if (!interlaced) return r;
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = h > start[pass] ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (r < rows) return start[pass] + r * step[pass];
        r -= rows;
    }
    return h;
}

} // namespace

Bitmap24 DecodeGif(const Input& in)
{
    const Layout l = Scan(in);
    const bool alpha = l.transparent >= 0;
    // What a colour index shows: see-through entries (the transparent one,
    // those past the table) show the white below.
    auto colour = [&](int index) -> Rgb {
        const Rgb white{255, 255, 255};
        if (index > l.colours) return white;
        if (!l.hasTable) return alpha ? white : Rgb{};
        if (index == l.colours || (alpha && index == l.transparent)) return white;
        return l.table[static_cast<std::size_t>(index)];
    };

    // Not cleared: the frame's rows are written first and the rest of the
    // screen after them, so a file that declares a large screen and fails in
    // its first rows has touched little memory.
    Bitmap24 out;
    try {
        out.SetSizeForOverwrite(l.screenW, l.screenH);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(l.screenW, l.screenH);
    }

    // Rows below the screen are never shown; an interlaced frame has its
    // rows in four passes, so all of it is read.
    const int visibleW = std::clamp(l.screenW - l.left, 0, l.w);
    const int rows = visibleW == 0 || l.top >= l.screenH ? 0
                     : l.interlaced                      ? l.h
                                                         : std::min(l.h, l.screenH - l.top);
    if (rows > 0) {
        Gif gif(in);
        gif.ToFirstFrame();
        std::vector<GifPixelType> line(static_cast<std::size_t>(l.w));
        for (int r = 0; r < rows; ++r) {
            if (DGifGetLine(gif.get(), line.data(), l.w) == GIF_ERROR) gif.Failed();
            const int y = l.top + FrameRow(r, l.h, l.interlaced);
            if (y < l.screenH) {
                unsigned char* d = out.ScanLine(y) + 3 * static_cast<std::size_t>(l.left);
                for (int x = 0; x < visibleW; ++x, d += 3) {
                    const Rgb c = colour(line[static_cast<std::size_t>(x)]);
                    d[0] = c.b, d[1] = c.g, d[2] = c.r;
                }
            }
            if ((r & 63) == 63 && !StepOk(in.progress, r + 1, rows)) throw PictureCancelled();
        }
    }

    // The rest of the screen.
    Rgb fill; // black
    if (alpha) fill = Rgb{255, 255, 255};
    else if (l.background >= 0 && (l.left || l.top || l.w < l.screenW || l.h < l.screenH)) fill = colour(l.background);
    auto paint = [&](int y, int x0, int x1) {
        unsigned char* d = out.ScanLine(y) + 3 * static_cast<std::size_t>(x0);
        for (int x = x0; x < x1; ++x, d += 3) d[0] = fill.b, d[1] = fill.g, d[2] = fill.r;
    };
    const int frameBottom = rows > 0 ? std::min(l.top + l.h, l.screenH) : l.top;
    for (int y = 0; y < l.screenH; ++y) {
        if (y >= l.top && y < frameBottom) {
            paint(y, 0, l.left);
            paint(y, l.left + visibleW, l.screenW);
        } else {
            paint(y, 0, l.screenW);
        }
    }
    return out;
}

} // namespace decode
