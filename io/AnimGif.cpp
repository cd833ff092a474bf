// Animated GIF through giflib, one frame after another from a reader kept
// open between frames. The canvas holds what is shown: a transparent pixel
// is white, so the canvas is the 24-bit picture itself.
//
// Frame 0 is the still picture of the file to the byte: the canvas starts
// as the still path fills the screen around the first frame, and see-through
// colour indexes follow the same rules. Later frames follow the browsers:
// disposal 2 clears the frame's area to transparent (white), 3 puts back
// what was under it, a transparent index leaves the canvas as it is.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "AnimInternal.h"
#include "DecodeInternal.h"

namespace anim {
namespace {

using decode::CheckSize;
using decode::FailCutShort;
using decode::FailUnreadable;

// at never passes the end of the data. hitEnd, once set, stays set, which lets GifReader::Failed
// tell a short file from a damaged one.
struct Cursor {
    const QByteArray* data = nullptr;
    qsizetype at = 0;
    bool hitEnd = false;
};

// At the end of the data it hands over what is left and returns the smaller count, which giflib
// treats as a read error.
int ReadFn(GifFileType* gif, GifByteType* out, int length)
{
    auto* c = static_cast<Cursor*>(gif->UserData);
    const qsizetype n = std::clamp<qsizetype>(c->data->size() - c->at, 0, length);
    std::memcpy(out, c->data->constData() + c->at, static_cast<std::size_t>(n));
    c->at += n;
    if (n < length) c->hitEnd = true;
    return static_cast<int>(n);
}

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
};
const Rgb kWhite{255, 255, 255};

// A frame's colours as the still path shows them.
struct Colours {
    std::vector<Rgb> table;
    bool hasTable = false;
    int count = 0;
    int transparent = -1;
    // What an index paints; false for the transparent one, which paints nothing.
    bool Paint(int index, Rgb& c) const
    {
        if (transparent >= 0 && index == transparent) return false;
        // An index beyond the table is white. Without any table it is white when the frame has a
        // transparent index or the index is above count, else black: with count 4, index 2 gives
        // black and 5 gives white.
        if (index >= count || !hasTable) c = index > count || hasTable || transparent >= 0 ? kWhite : Rgb{};
        else c = table[static_cast<std::size_t>(index)];
        return true;
    }
};

struct Rect {
    int left = 0, top = 0, w = 0, h = 0;
};

// giflib reads forward only, so the calls have an order: after ToFrame returns true, the frame's
// data must be used up, by SkipFrame or by reading all its lines, before ToFrame is called again.
// The byte array must outlive the reader, which keeps just a pointer to it.
class GifReader {
public:
    GifReader(const QByteArray& data, const QString& source) : cursor_{&data, 0, false}, source_(source)
    {
        int error = 0;
        gif_ = DGifOpen(&cursor_, ReadFn, &error);
        if (!gif_) Failed(error);
    }
    ~GifReader()
    {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    // A copy would close the same giflib handle twice, and the handle holds the address of this
    // object's cursor_.
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;
    GifFileType* operator->() const { return gif_; }
    GifFileType* get() const { return gif_; }

    [[noreturn]] void Failed(int error) const
    {
        const decode::Input in{nullptr, source_, nullptr};
        // Running out of data is tested first, since giflib may then report some other error that
        // only follows from it.
        if (cursor_.hitEnd || error == D_GIF_ERR_EOF_TOO_SOON) FailCutShort(in);
        const char* text = GifErrorString(error);
        FailUnreadable(in, text ? text : "");
    }
    [[noreturn]] void Failed() const { Failed(gif_->Error); }

    // The records up to the next frame's descriptor, read; false at the end
    // of the file. `gcb` gets the frame's control block, `loops` the
    // looping extension's count when there is one.
    bool ToFrame(GraphicsControlBlock& gcb, int* loops)
    {
        // Set back for each frame, so one without a control block does not inherit the delay or
        // transparency of the frame before.
        gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) Failed();
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) Failed();
                return true;
            }
            if (type == TERMINATE_RECORD_TYPE) return false;
            if (type != EXTENSION_RECORD_TYPE) Failed(D_GIF_ERR_WRONG_RECORD);
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) Failed();
            bool looping = false;
            // block[0] is the length of the bytes that follow. giflib rejects a control block of
            // the wrong length, and gcb then keeps its defaults.
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock g;
                if (DGifExtensionToGCB(block[0], block + 1, &g) == GIF_OK) gcb = g;
            } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11) {
                looping = std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0;
            }
            // All sub-blocks must be read, also those of extensions not used here; otherwise the
            // next record type would be read from the middle of one.
            while (block) {
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) Failed();
                // The sub-block is an id of 1 followed by the count, low byte first: 3, 1, 2, 0
                // gives 2. The first match in an extension wins.
                if (looping && block && block[0] >= 3 && block[1] == 1 && loops) {
                    *loops = block[2] | block[3] << 8;
                    looping = false;
                }
            }
        }
    }
    // Passes over the frame's data blocks.
    void SkipFrame()
    {
        // The compressed blocks are passed over without being decoded, so damage inside them first
        // shows when Next reads the lines.
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) Failed();
        while (block)
            if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) Failed();
    }

private:
    Cursor cursor_;
    QString source_;
    GifFileType* gif_ = nullptr;
};

// Maps the r-th stored row to its place in the frame, for r from 0 to h - 1. With h 10 the four
// passes hold 2, 1, 2 and 5 rows; r 3 passes over the first two passes, is row 0 of the third, and
// lands on row 2.
int FrameRow(int r, int h, bool interlaced)
{
    if (!interlaced) return r;
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // The test keeps low frames right: with h 1 the last three passes have no rows at all.
        const int rows = h > start[pass] ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (r < rows) return start[pass] + r * step[pass];
        r -= rows;
    }
    return h;
}

// The frame's own table goes before the file's global one. With neither, count is the size the
// header declares, which Colours::Paint uses to choose between black and white.
Colours ColoursOf(const GifFileType* gif, const GraphicsControlBlock& gcb, int declared)
{
    Colours c;
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    c.transparent = gcb.TransparentColor;
    c.count = map ? map->ColorCount : declared;
    if (map) {
        c.hasTable = true;
        for (int i = 0; i < map->ColorCount; ++i) c.table.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    return c;
}

// The constructor walks the whole file once for the frame count, delays and screen size, then
// drops that reader. Next decodes with a second one, so every frame it reaches has been seen to
// have all its data blocks.
class GifAnimation : public Animation {
public:
    GifAnimation(const QByteArray& data, const QString& source) : data_(data), source_(source)
    {
        // The low three bits of byte 10 give the table size as a power of two: 1 means 4 colours,
        // 7 means 256. The header takes 13 bytes, and shorter data falls back to 2.
        const int declared = data.size() >= 13 ? 2 << (static_cast<unsigned char>(data[10]) & 7) : 2;
        declared_ = declared;
        GifReader scan(data, source);
        GraphicsControlBlock gcb;
        int loops = -1;
        // Frames that end before the file does are the animation.
        try {
            while (scan.ToFrame(gcb, &loops)) {
                const GifImageDesc& d = scan->Image;
                // Frame 0 alone settles the screen and its fill. A screen side of 0 is replaced by
                // how far that frame reaches.
                if (frames_ == 0) {
                    screenW_ = scan->SWidth > 0 ? scan->SWidth : d.Left + d.Width;
                    screenH_ = scan->SHeight > 0 ? scan->SHeight : d.Top + d.Height;
                    CheckSize(screenW_, screenH_, source);
                    const Colours c = ColoursOf(scan.get(), gcb, declared);
                    const bool covers = d.Left == 0 && d.Top == 0 && d.Width >= screenW_ && d.Height >= screenH_;
                    fill_ = Rgb{};
                    // With a transparent index the fill is white. The background colour counts
                    // only if there is a global table and the frame leaves part of the screen
                    // uncovered; otherwise the fill is black.
                    if (c.transparent >= 0) fill_ = kWhite;
                    else if (scan->SColorMap && !covers) c.Paint(scan->SBackGroundColor, fill_);
                }
                // Multiplied in 64 bits, because 65535 * 65535 does not fit an int. The frames
                // before an oversized one are kept.
                if (std::int64_t{d.Width} * d.Height > MaxPicturePixels) break;
                // Comes before the counting, so a frame whose data is cut short is not counted.
                // Delays are in hundredths of a second: 5 becomes 50 ms.
                scan.SkipFrame();
                delays_.push_back(gcb.DelayTime * 10);
                ++frames_;
            }
        } catch (const PictureError&) {
            if (frames_ < 2) throw;
        }
        // The extension counts repeats after the first showing, so 2 means 3 plays, while 0 means
        // endless. Without the extension loops is -1 and plays_ is left alone.
        if (loops >= 0) plays_ = loops == 0 ? 0 : loops + 1;
        delays_.resize(static_cast<std::size_t>(frames_));
    }
    bool Moves() const { return frames_ > 1; }
    int FrameCount() override { return frames_; }

protected:
    int RawDelayMs(int k) override { return delays_[static_cast<std::size_t>(k)]; }
    // A null reader_ is the sign for Next to open the data again and refill the canvas.
    void Rewind() override
    {
        reader_.reset();
        index_ = 0;
    }

    bool Next(bool show, AnimFrame& out) override
    {
        if (index_ >= frames_) return false;
        if (!reader_) {
            reader_ = std::make_unique<GifReader>(data_, source_);
            saved_.Clear();
            try {
                canvas_.SetSizeForOverwrite(screenW_, screenH_);
            } catch (const std::bad_alloc&) {
                decode::FailOutOfMemory(screenW_, screenH_);
            }
            for (int y = 0; y < screenH_; ++y) Fill(y, 0, screenW_, fill_);
            dispose_ = DISPOSAL_UNSPECIFIED;
        }
        // What the frame before asked to leave behind.
        if (dispose_ == DISPOSE_BACKGROUND) {
            for (int y = std::max(last_.top, 0); y < std::min(last_.top + last_.h, screenH_); ++y)
                Fill(y, last_.left, std::min(last_.left + last_.w, screenW_), kWhite);
        } else if (dispose_ == DISPOSE_PREVIOUS && !saved_.Empty()) {
            canvas_ = saved_;
        }

        GraphicsControlBlock gcb;
        if (!reader_->ToFrame(gcb, nullptr)) return false;
        const GifImageDesc& d = (*reader_)->Image;
        const Colours colours = ColoursOf(reader_->get(), gcb, declared_);
        // Taken after the disposal above and before any line is drawn, so it is the picture
        // without this frame. The whole canvas is kept, not only the frame's area.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            try {
                saved_ = canvas_;
            } catch (const std::bad_alloc&) {
                decode::FailOutOfMemory(screenW_, screenH_);
            }
        }
        const int x0 = std::max(d.Left, 0), x1 = std::min(d.Left + d.Width, screenW_);
        // Holds the full width of the frame, since giflib writes whole lines even where the screen
        // clips them.
        std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(d.Width, 1)));
        for (int r = 0; r < d.Height; ++r) {
            // Lines that fall outside the screen are decoded too: the frame is one compressed
            // stream, and the lines after them depend on it.
            if (DGifGetLine(reader_->get(), line.data(), d.Width) == GIF_ERROR) reader_->Failed();
            const int y = d.Top + FrameRow(r, d.Height, d.Interlace);
            if (y >= screenH_ || x0 >= x1) continue;
            unsigned char* p = canvas_.ScanLine(y) + 3 * static_cast<std::size_t>(x0);
            for (int x = x0; x < x1; ++x, p += 3) {
                Rgb c;
                if (colours.Paint(line[static_cast<std::size_t>(x - d.Left)], c)) p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
        }
        // Kept for the next call, which carries out this frame's disposal before it draws.
        dispose_ = gcb.DisposalMode;
        last_ = Rect{d.Left, d.Top, d.Width, d.Height};
        ++index_;
        // A frame that is not shown is still drawn on the canvas; only the copy is spared.
        if (show) {
            out.picture = canvas_;
            out.delayMs = gcb.DelayTime * 10;
        }
        return true;
    }

private:
    // Clips on the left only; the caller has to keep y and x1 within the screen. An empty span
    // writes nothing.
    void Fill(int y, int x0, int x1, Rgb c)
    {
        unsigned char* p = canvas_.ScanLine(y) + 3 * static_cast<std::size_t>(std::max(x0, 0));
        for (int x = std::max(x0, 0); x < x1; ++x, p += 3) p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }

    QByteArray data_;
    QString source_;
    int declared_ = 2;
    int frames_ = 0;
    std::vector<int> delays_;
    int screenW_ = 0, screenH_ = 0;
    Rgb fill_;
    // Points into data_, so it is declared after it and destroyed first.
    std::unique_ptr<GifReader> reader_;
    int index_ = 0;
    Bitmap24 canvas_, saved_;
    int dispose_ = DISPOSAL_UNSPECIFIED;
    Rect last_;
};

} // namespace

// A single frame also gives null, as there is nothing to play.
std::unique_ptr<Animation> OpenGif(const QByteArray& data, const QString& source)
{
    std::unique_ptr<GifAnimation> a;
    try {
        a = std::make_unique<GifAnimation>(data, source);
    } catch (const PictureError&) {
        return nullptr; // the still path says what is wrong
    }
    if (!a->Moves()) return nullptr;
    return a;
}

} // namespace anim
