// Animated JPEG XL through libjxl: the library composes each shown frame
// (coalescing, its default) and turns it upright; frames before the one
// asked for are skipped by the library, which still builds what later
// frames refer to. Colour and alpha go the still path's way.
#include <jxl/decode.h>

#include <algorithm>
#include <new>
#include <vector>

#include "AnimInternal.h"
#include "DecodeInternal.h"
#include "JxlColour.h"

namespace anim {
namespace {

using decode::Input;

// Owns one libjxl handle. d is null when creation failed, so its users test it before the first
// call.
struct Decoder {
    JxlDecoder* d = JxlDecoderCreate(nullptr);
    ~Decoder()
    {
        if (d) JxlDecoderDestroy(d);
    }
};

// Two decoders take part. The constructor runs a short-lived one through the whole file to fill
// info_, ticks_ and frames_; dec_ is made later, when a frame is first shown, and then moves
// forward from frame to frame until Rewind drops it.
class JxlAnimation : public Animation {
public:
    JxlAnimation(const QByteArray& data, const QString& source) : data_(data), in_{nullptr, source, nullptr}
    {
        // Counting: frame headers only, no pixels.
        Decoder count;
        // Each early return in here leaves frames_ at 0, so Moves() is false and OpenJxl hands
        // back nullptr.
        if (!count.d || JxlDecoderSubscribeEvents(count.d, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS) return;
        SetInput(count.d);
        for (;;) {
            const JxlDecoderStatus s = JxlDecoderProcessInput(count.d);
            if (s == JXL_DEC_BASIC_INFO) {
                // Basic info comes before any frame, so a still file leaves here with nothing
                // counted.
                if (JxlDecoderGetBasicInfo(count.d, &info_) != JXL_DEC_SUCCESS || !info_.have_animation) return;
                decode::CheckSize(info_.xsize, info_.ysize, source);
            } else if (s == JXL_DEC_FRAME) {
                JxlFrameHeader header{};
                // A header that cannot be read still adds an entry, which keeps ticks_ in step
                // with frames_; its 0 later plays as the default delay.
                ticks_.push_back(JxlDecoderGetFrameHeader(count.d, &header) == JXL_DEC_SUCCESS ? header.duration : 0);
                ++frames_;
            } else if (s == JXL_DEC_SUCCESS) {
                break;
            } else {
                // Damaged or cut short: the frames before the damage, when
                // there are two; a lone frame is the still path's to judge.
                if (frames_ >= 2) --frames_;
                break;
            }
        }
        // A loop count of 0 means for ever and passes unchanged; the cap keeps huge counts within
        // int.
        plays_ = static_cast<int>(std::min<std::uint32_t>(info_.animation.num_loops, 1u << 30));
        // Drops the entry of a frame given up above: with three headers before the damage, frames_
        // is 2 and the third duration goes.
        ticks_.resize(static_cast<std::size_t>(frames_));
    }
    bool Moves() const { return frames_ > 1; }
    int FrameCount() override { return frames_; }

protected:
    int RawDelayMs(int k) override { return Ms(ticks_[static_cast<std::size_t>(k)]); }
    void Rewind() override
    {
        // A new decoder starts at the first frame again. rows_ is kept, since the colour of the
        // same file does not change.
        dec_.reset();
        skip_ = 0;
        index_ = 0;
    }
    // Frames that are not shown are just counted in skip_ and handed to libjxl together. Frame(5)
    // on a fresh object makes five calls that raise skip_ to 5; the sixth starts the decoder,
    // skips 5 and decodes frame 5.
    bool Next(bool show, AnimFrame& out) override
    {
        // The limit is the count from the constructor, so a damaged last frame that was left out
        // there is not reached here either.
        if (index_ >= frames_) return false;
        ++index_;
        if (!show) {
            ++skip_;
            return true;
        }
        if (!dec_) Start();
        JxlDecoder* d = dec_->d;
        if (skip_ > 0) JxlDecoderSkipFrames(d, static_cast<std::size_t>(skip_));
        skip_ = 0;
        std::int64_t ticks = 0;
        // A new decoder reports basic info, then colour, then for each frame its header, the
        // request for a buffer and the full image. Later calls resume after the last image, so
        // they rely on info_ and colour_ from the first pass.
        for (;;) {
            switch (JxlDecoderProcessInput(d)) {
            case JXL_DEC_BASIC_INFO:
                if (JxlDecoderGetBasicInfo(d, &info_) != JXL_DEC_SUCCESS) decode::FailUnreadable(in_, "JPEG XL: bad header");
                break;
            case JXL_DEC_COLOR_ENCODING: ReadColour(d); break;
            case JXL_DEC_FRAME: {
                JxlFrameHeader header{};
                if (JxlDecoderGetFrameHeader(d, &header) == JXL_DEC_SUCCESS) ticks = header.duration;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: SetOutput(d); break;
            case JXL_DEC_FULL_IMAGE: {
                out.delayMs = Ms(ticks);
                out.picture = Shown();
                return true;
            }
            case JXL_DEC_SUCCESS: return false;
            // SetInput has closed the input, so a wish for more bytes means that the file ends too
            // early.
            case JXL_DEC_NEED_MORE_INPUT: decode::FailCutShort(in_);
            case JXL_DEC_ERROR: decode::FailUnreadable(in_, "JPEG XL: the data cannot be decoded");
            default: break;
            }
        }
    }

private:
    // A tick lasts den / num seconds. With 24 ticks a second (num 24, den 1), 2 ticks give 2 *
    // 1000 * 1 / 24 = 83 ms, rounded down. A num of 0 gives 0 instead of a division by zero.
    int Ms(std::int64_t ticks) const
    {
        const std::int64_t num = info_.animation.tps_numerator, den = info_.animation.tps_denominator;
        return num > 0 ? static_cast<int>(std::min<std::int64_t>(ticks * 1000 * den / num, 1 << 30)) : 0;
    }
    void SetInput(JxlDecoder* d) const
    {
        // libjxl reads the bytes in place, so data_ has to outlive every decoder given them.
        JxlDecoderSetInput(d, reinterpret_cast<const uint8_t*>(data_.constData()), static_cast<std::size_t>(data_.size()));
        JxlDecoderCloseInput(d);
    }
    void Start()
    {
        dec_ = std::make_unique<Decoder>();
        if (!dec_->d) decode::FailOutOfMemory(0, 0);
        // Needs more events than the counting pass: the colour before the pixels, and the finished
        // image. Files may store colour already multiplied by alpha; libjxl is told to undo that,
        // because the blend over white works with straight alpha.
        if (JxlDecoderSubscribeEvents(dec_->d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                                   JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetUnpremultiplyAlpha(dec_->d, JXL_TRUE) != JXL_DEC_SUCCESS)
            decode::FailUnreadable(in_, "JPEG XL: decoder set-up failed");
        SetInput(dec_->d);
    }
    // Prefers colour given as numbers, which DeepRows needs for HDR, and falls back to an ICC
    // profile. When neither can be had, colour_ stays empty and the pixels are taken as sRGB.
    void ReadColour(JxlDecoder* d)
    {
        colour_ = decode::PictureColour{};
        colour_.gray = info_.num_color_channels == 1;
        JxlColorEncoding enc{};
        if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) == JXL_DEC_SUCCESS &&
            (enc.color_space == JXL_COLOR_SPACE_RGB || enc.color_space == JXL_COLOR_SPACE_GRAY)) {
            colour_.coded = true;
            colour_.numbers = decode::JxlCodedColour(enc);
            return;
        }
        std::size_t size = 0;
        // A profile of 64 MiB or more is passed over as if there were none.
        if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS && size > 0 &&
            size < (64u << 20)) {
            colour_.icc.resize(size);
            if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, colour_.icc.data(), size) !=
                JXL_DEC_SUCCESS)
                colour_.icc.clear();
        }
    }
    // Needs info_ and colour_ filled, and sets the sizes that Shown reads.
    void SetOutput(JxlDecoder* d)
    {
        const bool alpha = info_.alpha_bits > 0;
        // Samples of more than 8 bits, floating-point samples and HDR colour are fetched as
        // 16-bit; the rest as bytes.
        deep_ = info_.bits_per_sample > 8 || info_.exponent_bits_per_sample > 0 || (colour_.coded && colour_.numbers.Hdr());
        // Grey pictures are asked for as three equal channels too. The alignment of 0 packs the
        // rows without padding, as the stride in Shown expects.
        const JxlPixelFormat format{alpha ? 4u : 3u, deep_ ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        const bool turned = info_.orientation >= JXL_ORIENT_TRANSPOSE;
        w_ = static_cast<int>(turned ? info_.ysize : info_.xsize);
        h_ = static_cast<int>(turned ? info_.xsize : info_.ysize);
        channels_ = static_cast<int>(format.num_channels);
        std::size_t size = 0;
        // Ties the library's idea of the buffer to w_, h_ and channels_: 100 x 50 pixels with
        // alpha at 16 bits must be 100 * 50 * 4 * 2 = 40000 bytes. Any other size would make Shown
        // read the wrong rows.
        if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS ||
            size != static_cast<std::size_t>(w_) * h_ * channels_ * (deep_ ? 2 : 1))
            decode::FailUnreadable(in_, "JPEG XL: output not accepted");
        try {
            // Built once, after colour_ and deep_ are known, and used for all later frames. libjxl
            // scales its integer output to the full range of the type, hence 65535 or 255 whatever
            // the file's bit depth.
            if (!rows_) rows_ = std::make_unique<decode::DeepRows>(channels_, deep_ ? 65535 : 255, colour_);
            buffer_.resize(size);
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(w_, h_);
        }
        if (JxlDecoderSetImageOutBuffer(d, &format, buffer_.data(), size) != JXL_DEC_SUCCESS)
            decode::FailUnreadable(in_, "JPEG XL: output not accepted");
    }
    Bitmap24 Shown()
    {
        Bitmap24 bmp;
        try {
            bmp.SetSizeForOverwrite(w_, h_);
            std::vector<float> work;
            const std::size_t stride = static_cast<std::size_t>(w_) * channels_ * (deep_ ? 2 : 1);
            for (int y = 0; y < h_; ++y) rows_->ToBgr(buffer_.data() + stride * y, bmp.ScanLine(y), w_, work);
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(w_, h_);
        }
        return bmp;
    }

    QByteArray data_;
    Input in_;
    // Filled by the counting pass already, since Ms needs the tick rate before any frame is
    // decoded.
    JxlBasicInfo info_{};
    int frames_ = 0;
    std::vector<std::int64_t> ticks_;
    std::unique_ptr<Decoder> dec_;
    int skip_ = 0, index_ = 0;
    decode::PictureColour colour_;
    std::unique_ptr<decode::DeepRows> rows_;
    std::vector<unsigned char> buffer_;
    bool deep_ = false;
    int w_ = 0, h_ = 0, channels_ = 3;
};

} // namespace

std::unique_ptr<Animation> OpenJxl(const QByteArray& data, const QString& source)
{
    std::unique_ptr<JxlAnimation> a;
    try {
        // A PictureError becomes nullptr here; std::bad_alloc passes on to Moving, which turns it
        // into a message.
        a = std::make_unique<JxlAnimation>(data, source);
    } catch (const PictureError&) {
        return nullptr;
    }
    if (!a->Moves()) return nullptr;
    return a;
}

} // namespace anim
