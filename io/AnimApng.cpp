// Animated PNG over libpng, which knows nothing of the animation chunks:
// the chunks are walked here (their CRCs checked), and each frame's data is
// handed to a fresh libpng read as a small PNG of its own (the file's header
// at the frame's size, its palette and transparency, the frame's data),
// which checks the data as it decodes it. The canvas (RGBA) and the blend
// and dispose operations are ours; the shown frame goes over white and
// through the file's ICC profile as the still picture does.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "AnimInternal.h"
#include "DecodeInternal.h"

namespace anim {
namespace {

using decode::Input;

// Each byte is widened to 32 bits unsigned before the shift; as a plain int, a first byte of 128
// or more would be shifted into the sign bit.
std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void PutBe32(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(b, 4);
}

// The length field counts the data alone, while the CRC covers the type and the data, hence size +
// 4. The start is kept as an offset and not as a pointer, because the appends may move the buffer.
// With no data the result is a 12-byte chunk, as Draw uses for IEND.
void PutChunk(QByteArray& out, const char* type, const unsigned char* data, std::size_t size)
{
    PutBe32(out, static_cast<std::uint32_t>(size));
    const qsizetype at = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PutBe32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + at), static_cast<uInt>(size + 4))));
}

// An offset into data_, not a copy: valid only together with the bytes the animation holds.
struct Piece {
    qsizetype at = 0, size = 0; // of the frame's compressed data
};

// The rectangle lies inside the canvas, as Scan checks before it keeps a frame. dispose says what
// happens to the area before the next frame: 0 leaves it, 1 clears it to transparent, 2 puts back
// what was there. blend 0 replaces the pixels, 1 lays them over the canvas by their alpha.
struct FrameInfo {
    int w = 0, h = 0, x = 0, y = 0;
    int delayMs = 0;
    int dispose = 0, blend = 0;
    std::vector<Piece> data;
};

// One frame's small PNG read by libpng into rows of BGRA.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    std::string message;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return. The text is stored for Draw to report,
// and an exception from storing it is swallowed here, so that none travels through C code. The
// jump runs no destructors on its way.
void ErrorFn(png_structp png, png_const_charp text)
{
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    try {
        r->message = text ? text : "";
    } catch (...) {
    }
    png_longjmp(png, 1);
}
void WarningFn(png_structp, png_const_charp) {}
// Delivers the full length or ends in png_error, which does not come back, so the copy below never
// runs past the buffer. Draw compares this exact message to tell a short file from a damaged one,
// so the two texts must stay the same.
void ReadFn(png_structp png, png_bytep data, png_size_t length)
{
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->bytes->size() - r->at < static_cast<qsizetype>(length)) png_error(png, "cut short");
    std::memcpy(data, r->bytes->constData() + r->at, length);
    r->at += static_cast<qsizetype>(length);
}

// Returns false after any libpng error, which lands on the setjmp below. The reader, the rows and
// the pixels belong to the caller, and only plain numbers live here, so the jump skips no
// destructor.
bool ReadRows(PngRead& r, std::vector<png_bytep>& rows, int w, int h)
{
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, ReadFn);
    // libpng refuses more than a million pixels each way by default. The size is bounded instead
    // by Scan, which keeps frames inside the canvas and passes the canvas to CheckSize.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    // The rows were allocated for w by h, and libpng writes by its own header's numbers, so the
    // two have to agree before any row is read.
    if (png_get_image_width(r.png, r.info) != static_cast<png_uint_32>(w) ||
        png_get_image_height(r.png, r.info) != static_cast<png_uint_32>(h))
        png_error(r.png, "frame size");
    // Taken before the transforms are set, since the choices below depend on the file's own layout
    // and not on the output's.
    const int colorType = png_get_color_type(r.png, r.info), depth = png_get_bit_depth(r.png, r.info);
    // The still path's transforms, with opaque alpha added where there is none.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    // Scales with rounding and does not just drop the low byte: 0x12ff becomes 0x13, not 0x12.
    if (depth == 16) png_set_scale_16(r.png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    // Adds the fourth byte only to rows that have no alpha by now; real alpha, also that made from
    // tRNS, stays as it is.
    png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // Last check before libpng writes into the rows: each must take exactly four bytes a pixel, as
    // the caller allocated them.
    if (png_get_rowbytes(r.png, r.info) != static_cast<std::size_t>(w) * 4) png_error(r.png, "unexpected row layout");
    png_read_image(r.png, rows.data());
    return true;
}

// Scan runs once and notes where each frame's data lies; nothing is decoded then. Next goes
// strictly forward, because each frame is drawn on what the earlier ones left in canvas_. Going
// back means Rewind and drawing again from frame 0.
class ApngAnimation : public Animation {
public:
    ApngAnimation(const QByteArray& data, const QString& source) : data_(data), in_{nullptr, source, nullptr} { Scan(); }
    bool Moves() const { return frames_.size() > 1; }
    int FrameCount() override { return static_cast<int>(frames_.size()); }

protected:
    // k must be below FrameCount(); it is not checked here.
    int RawDelayMs(int k) override { return frames_[static_cast<std::size_t>(k)].delayMs; }
    // An empty canvas_ makes Next start with a transparent one. saved_ can stay, since frame 0
    // skips the disposal step and Next clears it before drawing. The list of frames is kept.
    void Rewind() override
    {
        index_ = 0;
        canvas_.clear();
    }
    // The order is fixed: undo the frame before, save what this one will cover, draw, and only
    // then convert. Frames that are not shown go through all but the conversion, since later
    // frames build on them. Returns false past the last frame.
    bool Next(bool show, AnimFrame& out) override
    {
        if (index_ >= frames_.size()) return false;
        const std::size_t row = static_cast<std::size_t>(w_) * 4;
        try {
            // All zeros is transparent black, the state an animated PNG starts from.
            if (canvas_.empty()) canvas_.assign(row * h_, 0);
            const FrameInfo& f = frames_[index_];
            // What the frame before asked to leave behind.
            if (index_ > 0) {
                // Done now and not right after drawing, since the frame before had to be shown
                // first. Only its rectangle is touched. On a canvas 8 wide a row is 32 bytes, so a
                // 3 by 2 frame at (1, 1) is cleared in 12 bytes from offset 36 and 12 from offset
                // 68.
                const FrameInfo& p = frames_[index_ - 1];
                if (p.dispose == 1 || (p.dispose == 2 && saved_.empty()))
                    for (int y = 0; y < p.h; ++y) std::fill_n(&canvas_[(p.y + y) * row + p.x * 4], p.w * 4, 0);
                else if (p.dispose == 2)
                    for (int y = 0; y < p.h; ++y)
                        std::memcpy(&canvas_[(p.y + y) * row + p.x * 4], &saved_[static_cast<std::size_t>(y) * p.w * 4], p.w * 4u);
            }
            saved_.clear();
            // Saved after the disposal above and before Draw, so it holds what the frame will
            // cover. Only the frame's rectangle is kept, its rows packed at f.w * 4 bytes.
            if (f.dispose == 2 && index_ > 0) {
                saved_.resize(static_cast<std::size_t>(f.w) * f.h * 4);
                for (int y = 0; y < f.h; ++y)
                    std::memcpy(&saved_[static_cast<std::size_t>(y) * f.w * 4], &canvas_[(f.y + y) * row + f.x * 4], f.w * 4u);
            }
            Draw(f);
            ++index_;
            if (!show) return true;
            out.delayMs = f.delayMs;
            out.picture.SetSizeForOverwrite(w_, h_);
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(w_, h_);
        }
        // The bytes are blue, green, red, alpha, as png_set_bgr left them. White is mixed in on
        // the way out only; the canvas keeps its alpha for the frames to come.
        for (int y = 0; y < h_; ++y) {
            const unsigned char* s = &canvas_[y * row];
            unsigned char* d = out.picture.ScanLine(y);
            for (int x = 0; x < w_; ++x, s += 4, d += 3) {
                d[0] = decode::OverWhite(s[0], s[3]);
                d[1] = decode::OverWhite(s[1], s[3]);
                d[2] = decode::OverWhite(s[2], s[3]);
            }
            // Runs on the finished row, so the white has been mixed in before the profile is
            // applied.
            if (color_) color_->ApplyBgr(out.picture.ScanLine(y), w_);
        }
        return true;
    }

private:
    // Walks the chunks: the header, the animation control, each frame's
    // control and data. Frames end at the first damage; with fewer than two
    // whole ones the picture is left to the still path.
    void Scan()
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data_.constData());
        const qsizetype size = data_.size();
        static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        // Leaves frames_ empty, and OpenApng then returns null.
        if (size < 8 || std::memcmp(p, signature, 8) != 0) return;
        bool animated = false, idatSeen = false, inFrame = false;
        // fcTL and fdAT chunks share one sequence count, which starts at 0.
        std::uint32_t expectedSeq = 0, declared = 0;
        FrameInfo current;
        // A frame's data ends at the first chunk of another kind.
        auto endFrame = [&] {
            // An fcTL not yet followed by data stays open, so other chunks may stand between the
            // two. Nothing calls this after the loop: a frame counts only when a further chunk
            // follows its data.
            if (inFrame && !current.data.empty()) {
                frames_.push_back(current);
                inFrame = false;
            }
        };
        for (qsizetype at = 8; at + 12 <= size;) {
            const std::uint32_t length = Be32(p + at);
            // The loop's condition leaves at least 12 bytes for length, type and CRC, so the
            // subtraction cannot go below zero.
            if (length > 0x7fffffffu || static_cast<qsizetype>(length) > size - at - 12) break;
            const unsigned char* type = p + at + 4;
            const unsigned char* body = p + at + 8;
            // Only the chunks used here have their CRC checked, so a damaged chunk of another kind
            // does not end the walk. iCCP merely sets a flag here; libpng checks it in
            // ReadProfile.
            const bool ours = !std::memcmp(type, "IHDR", 4) || !std::memcmp(type, "PLTE", 4) || !std::memcmp(type, "tRNS", 4) ||
                              !std::memcmp(type, "IDAT", 4) || !std::memcmp(type, "acTL", 4) || !std::memcmp(type, "fcTL", 4) ||
                              !std::memcmp(type, "fdAT", 4);
            // Comes before the CRC test, so that a frame whose data is complete still counts when
            // the chunk after it is damaged.
            if (std::memcmp(type, "IDAT", 4) && std::memcmp(type, "fdAT", 4)) endFrame();
            if (ours && crc32(0, type, length + 4) != Be32(body + length)) break;
            const qsizetype chunk = at;
            at += 12 + static_cast<qsizetype>(length);
            if (!std::memcmp(type, "IHDR", 4) && length == 13) {
                // The whole header is kept because Draw reuses its bit depth, colour type and
                // interlacing for the frames. The sizes are capped so that they fit an int.
                ihdr_.assign(body, body + 13);
                w_ = static_cast<int>(std::min<std::uint32_t>(Be32(body), 0x7fffffff));
                h_ = static_cast<int>(std::min<std::uint32_t>(Be32(body + 4), 0x7fffffff));
                colorType_ = body[9];
            } else if (!std::memcmp(type, "PLTE", 4) || !std::memcmp(type, "tRNS", 4)) {
                // Copied whole, with length and CRC, so Draw can append them unchanged.
                if (!idatSeen) shared_.append(data_.constData() + chunk, static_cast<qsizetype>(length) + 12);
            } else if (!std::memcmp(type, "iCCP", 4) && !idatSeen) {
                icc_ = true;
            } else if (!std::memcmp(type, "acTL", 4) && length == 8 && !idatSeen) {
                animated = true;
                declared = Be32(body);
                const std::uint32_t plays = Be32(body + 4);
                // 0 stands for endless play. The cap keeps large counts positive in an int.
                plays_ = static_cast<int>(std::min<std::uint32_t>(plays, 1u << 30));
            } else if (!std::memcmp(type, "fcTL", 4) && length == 26 && animated) {
                // A gap or a repeat in the sequence ends the walk; the frames completed so far
                // stay.
                if (Be32(body) != expectedSeq++) break;
                FrameInfo f;
                const std::uint32_t fw = Be32(body + 4), fh = Be32(body + 8), fx = Be32(body + 12), fy = Be32(body + 16);
                // The offsets are tested first so that the subtractions cannot wrap, and fx + fw,
                // which could, is never formed. On a canvas 8 wide, x 5 with width 4 fails, as 4
                // is more than 8 - 5.
                if (fw == 0 || fh == 0 || fx > static_cast<std::uint32_t>(w_) || fy > static_cast<std::uint32_t>(h_) ||
                    fw > static_cast<std::uint32_t>(w_) - fx || fh > static_cast<std::uint32_t>(h_) - fy)
                    break;
                f.w = static_cast<int>(fw), f.h = static_cast<int>(fh), f.x = static_cast<int>(fx), f.y = static_cast<int>(fy);
                const unsigned num = Be16(body + 20), den = Be16(body + 22);
                // Seconds as num/den to milliseconds, to the nearest; a den of 0 counts as 100.
                // 3/100 gives (3000 + 50) / 100 = 30, and 2/3 gives (2000 + 1) / 3 = 667.
                f.delayMs = static_cast<int>((std::uint64_t{num} * 1000 + (den ? den : 100) / 2) / (den ? den : 100));
                f.dispose = body[24];
                f.blend = body[25];
                if (f.dispose > 2 || f.blend > 1) break;
                // The default picture, when it is the first frame, fills the canvas.
                if (frames_.empty() && !idatSeen && (f.x || f.y || f.w != w_ || f.h != h_)) break;
                // Under the first frame the canvas is wholly transparent, so clearing equals
                // putting back. Next relies on this and saves nothing for frame 0.
                if (frames_.empty() && f.dispose == 2) f.dispose = 1;
                current = f;
                inFrame = true;
            } else if (!std::memcmp(type, "IDAT", 4)) {
                // From here on, PLTE, tRNS, iCCP and acTL chunks are ignored, and fdAT data may be
                // taken.
                idatSeen = true;
                // Part of the animation only when its control came first.
                if (inFrame && frames_.empty()) current.data.push_back({chunk + 8, static_cast<qsizetype>(length)});
            } else if (!std::memcmp(type, "fdAT", 4) && length >= 4 && animated) {
                if (Be32(body) != expectedSeq++) break;
                // The data starts 12 bytes into the chunk, after length, type and sequence number;
                // IDAT has no such number and starts at 8.
                if (inFrame && idatSeen) current.data.push_back({chunk + 12, static_cast<qsizetype>(length) - 4});
            } else if (!std::memcmp(type, "IEND", 4)) {
                break;
            }
            // A file cut short ends the frame being read without it.
            if (at + 12 > size) inFrame = false;
        }
        if (!animated || ihdr_.size() != 13) {
            frames_.clear();
            return;
        }
        // Frames beyond the number acTL declares are dropped; having fewer than declared is
        // accepted.
        if (frames_.size() > declared) frames_.resize(declared);
        if (frames_.size() < 2) return;
        // Before any canvas is allocated. A refusal thrown here reaches OpenApng, which turns it
        // into null.
        decode::CheckSize(w_, h_, in_.source);
        if (icc_) ReadProfile();
    }

    // The file's ICC profile, as libpng reads it from the header.
    void ReadProfile()
    {
        // A separate read over the whole file, which stops where the image data begins. Any
        // failure leaves color_ null, and the animation is then shown without a profile.
        PngRead r;
        r.bytes = &data_;
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, ErrorFn, WarningFn);
        if (r.png) r.info = png_create_info_struct(r.png);
        if (!r.png || !r.info) return;
        if (setjmp(png_jmpbuf(r.png))) return;
        png_set_read_fn(r.png, &r, ReadFn);
        png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
        // Bounds the memory libpng may take for one chunk, which matters for a profile, as it is
        // stored compressed.
        png_set_chunk_malloc_max(r.png, 16 * 1024 * 1024);
        png_read_info(r.png, r.info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // The kind follows the file's colour type, not the decoded rows, which are BGR even for
        // gray. A palette picture has the colour bit set and counts as Rgb.
        if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) == PNG_INFO_iCCP)
            color_ = std::make_unique<decode::ColorTransform>(profile, length,
                                                              (colorType_ & PNG_COLOR_MASK_COLOR) ? decode::ColorTransform::Kind::Rgb
                                                                                                  : decode::ColorTransform::Kind::Gray);
    }

    // Builds a complete PNG in memory for the one frame, has libpng decode it, and puts the pixels
    // on the canvas. Expects canvas_ to be allocated and the disposal of the frame before to be
    // done.
    void Draw(const FrameInfo& f)
    {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        unsigned char header[13];
        std::memcpy(header, ihdr_.data(), 13);
        const unsigned char size[8] = {
            static_cast<unsigned char>(f.w >> 24), static_cast<unsigned char>(f.w >> 16), static_cast<unsigned char>(f.w >> 8),
            static_cast<unsigned char>(f.w),       static_cast<unsigned char>(f.h >> 24), static_cast<unsigned char>(f.h >> 16),
            static_cast<unsigned char>(f.h >> 8),  static_cast<unsigned char>(f.h)};
        // Width and height are the first eight bytes; the other five stay as the file has them.
        std::memcpy(header, size, 8);
        PutChunk(png, "IHDR", header, 13);
        png.append(shared_);
        // fdAT data becomes ordinary IDAT chunks here, each with a new CRC, since the type is part
        // of what the CRC covers.
        for (const Piece& piece : f.data)
            PutChunk(png, "IDAT", reinterpret_cast<const unsigned char*>(data_.constData()) + piece.at, static_cast<std::size_t>(piece.size));
        PutChunk(png, "IEND", nullptr, 0);

        std::vector<unsigned char> pixels(static_cast<std::size_t>(f.w) * f.h * 4);
        std::vector<png_bytep> rows(static_cast<std::size_t>(f.h));
        for (int y = 0; y < f.h; ++y) rows[static_cast<std::size_t>(y)] = &pixels[static_cast<std::size_t>(y) * f.w * 4];
        PngRead r;
        r.bytes = &png;
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, ErrorFn, WarningFn);
        if (r.png) r.info = png_create_info_struct(r.png);
        if (!r.png || !r.info) decode::FailOutOfMemory(f.w, f.h);
        if (!ReadRows(r, rows, f.w, f.h)) {
            if (r.message == "cut short") decode::FailCutShort(in_);
            decode::FailUnreadable(in_, r.message);
        }
        const std::size_t row = static_cast<std::size_t>(w_) * 4;
        for (int y = 0; y < f.h; ++y) {
            const unsigned char* s = rows[static_cast<std::size_t>(y)];
            unsigned char* d = &canvas_[(f.y + y) * row + f.x * 4];
            // Replacing also copies transparent pixels, so such a frame can punch holes in the
            // canvas.
            if (f.blend == 0) {
                std::memcpy(d, s, f.w * 4u);
                continue;
            }
            for (int x = 0; x < f.w; ++x, s += 4, d += 4) {
                const unsigned sa = s[3], da = d[3];
                // An opaque pixel, or any pixel on an empty spot, is taken as it is. A fully
                // transparent one over something changes nothing. What remains has sa above 0, so
                // the division below is never by zero.
                if (sa == 255 || da == 0) {
                    std::memcpy(d, s, 4);
                } else if (sa != 0) {
                    // Over, on straight alpha: both sides at 255 times their value.
                    const unsigned keep = da * (255 - sa);
                    // The new alpha times 255. With sa 128 over da 255, keep is 255 * 127 = 32385
                    // and a255 is 32640 + 32385 = 65025, which is 255 * 255: the result stays
                    // opaque.
                    const unsigned a255 = sa * 255 + keep;
                    for (int c = 0; c < 3; ++c) {
                        const std::uint64_t num = std::uint64_t{s[c]} * sa * 255 + std::uint64_t{d[c]} * keep;
                        // Adding half the divisor rounds to the nearest. In the same case a source
                        // of 200 over 100 gives 9766500 / 65025, about 150.2, stored as 150.
                        d[c] = static_cast<unsigned char>((2 * num + a255) / (2 * std::uint64_t{a255}));
                    }
                    d[3] = static_cast<unsigned char>((2 * a255 + 255) / 510);
                }
            }
        }
    }

    QByteArray data_;
    Input in_;
    std::vector<unsigned char> ihdr_;
    QByteArray shared_; // PLTE and tRNS as they are in the file
    int w_ = 0, h_ = 0, colorType_ = 0;
    bool icc_ = false;
    // Null when the file has no usable profile; the rows then go out unconverted.
    std::unique_ptr<decode::ColorTransform> color_;
    std::vector<FrameInfo> frames_;
    // The next frame to draw; the canvas shows the one before it.
    std::size_t index_ = 0;
    std::vector<unsigned char> canvas_, saved_;
};

} // namespace

// Null means that this is not an animation to play, be it a still, a refused size or a file with
// fewer than two whole frames.
std::unique_ptr<Animation> OpenApng(const QByteArray& data, const QString& source)
{
    std::unique_ptr<ApngAnimation> a;
    try {
        a = std::make_unique<ApngAnimation>(data, source);
    } catch (const PictureError&) {
        return nullptr;
    }
    if (!a->Moves()) return nullptr;
    return a;
}

} // namespace anim
