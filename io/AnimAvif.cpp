// AVIF image sequences through libavif (libheif 1.15, which reads AVIF
// stills, has no sequence interface). AV1 frames depend on the ones before,
// so every frame up to the one asked for is decoded; only the shown one is
// converted to RGB, then through the still path's colour code (ICC profile
// or nclx numbers, deep samples rounded, alpha over white).
#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "AnimInternal.h"
#include "DecodeInternal.h"

namespace anim {
namespace {

using decode::Input;

// The constructor only parses; each Next decodes one frame further. If any step of the setup
// fails, frames_ stays 0, Moves() is false and OpenAvif returns null.
class AvifAnimation : public Animation {
public:
    AvifAnimation(const QByteArray& data, const QString& source) : data_(data), in_{nullptr, source, nullptr}
    {
        dec_.reset(avifDecoderCreate());
        if (!dec_) return;
        dec_->maxThreads = 1;
        // As for stills: libaom, which keeps quiet about damaged data.
        dec_->codecChoice = AVIF_CODEC_CHOICE_AOM;
        // Counted in pixels, so libavif itself turns down larger pictures, before CheckSize sees
        // their dimensions.
        dec_->imageSizeLimit = static_cast<std::uint32_t>(MaxPicturePixels);
        // Files that libavif's strict checks would reject are still accepted.
        dec_->strictFlags = AVIF_STRICT_DISABLED;
        dec_->ignoreExif = AVIF_TRUE;
        dec_->ignoreXMP = AVIF_TRUE;
        if (avifDecoderSetIOMemory(dec_.get(), reinterpret_cast<const uint8_t*>(data_.constData()),
                                   static_cast<std::size_t>(data_.size())) != AVIF_RESULT_OK)
            return;
        // Parsing reads the structure and the timing, not the pixels, so counting the frames is
        // cheap.
        if (avifDecoderParse(dec_.get()) != AVIF_RESULT_OK || dec_->imageCount < 2) return;
        w_ = static_cast<int>(dec_->image->width);
        h_ = static_cast<int>(dec_->image->height);
        decode::CheckSize(w_, h_, source);
        frames_ = dec_->imageCount;
        plays_ = 0; // a sequence loops; this library version does not read an edit list's repeats
    }
    bool Moves() const { return frames_ > 1; }
    int FrameCount() override { return frames_; }

protected:
    // The duration is in seconds: 0.05 becomes 50 ms. The clamp keeps negative or huge values
    // within an int, and a frame whose timing cannot be read gets 0.
    int RawDelayMs(int k) override
    {
        avifImageTiming timing{};
        if (avifDecoderNthImageTiming(dec_.get(), static_cast<std::uint32_t>(k), &timing) != AVIF_RESULT_OK) return 0;
        return static_cast<int>(std::clamp(std::llround(timing.duration * 1000), 0LL, 1LL << 30));
    }
    // After a reset the next avifDecoderNextImage gives frame 0 again; the parsed data is kept.
    void Rewind() override
    {
        if (avifDecoderReset(dec_.get()) != AVIF_RESULT_OK) decode::FailUnreadable(in_, "AVIF: cannot start again");
    }
    bool Next(bool show, AnimFrame& out) override
    {
        const avifResult r = avifDecoderNextImage(dec_.get());
        // The end of the sequence is a normal result and is told apart from the failures before
        // they are reported.
        if (r == AVIF_RESULT_NO_IMAGES_REMAINING) return false;
        if (r == AVIF_RESULT_TRUNCATED_DATA) decode::FailCutShort(in_);
        if (r == AVIF_RESULT_OUT_OF_MEMORY) decode::FailOutOfMemory(w_, h_);
        if (r != AVIF_RESULT_OK) decode::FailUnreadable(in_, std::string("AVIF: ") + avifResultToString(r));
        if (!show) return true;
        const avifImage* image = dec_->image;
        // The picture and the row loop below are sized by w_ and h_ from the constructor, so a
        // frame of another size must not reach them.
        if (static_cast<int>(image->width) != w_ || static_cast<int>(image->height) != h_)
            decode::FailUnreadable(in_, "AVIF: frame size differs from the first");
        out.delayMs = static_cast<int>(std::clamp(std::llround(dec_->imageTiming.duration * 1000), 0LL, 1LL << 30));

        decode::PictureColour colour;
        // A profile takes precedence over the coded colour numbers. An absent one, or one of 64
        // MiB and more, leads to the numbers instead.
        if (image->icc.size > 0 && image->icc.size < (64u << 20)) {
            colour.icc.assign(image->icc.data, image->icc.data + image->icc.size);
        } else {
            colour.coded = true;
            // When the number is not one SetPrimaries takes, libavif's table supplies the x and y
            // of red, green, blue and white, which makes eight values.
            if (!colour.numbers.SetPrimaries(static_cast<int>(image->colorPrimaries))) {
                float xy[8];
                avifColorPrimariesGetValues(image->colorPrimaries, xy);
                std::copy(xy, xy + 8, colour.numbers.xy);
            }
            colour.numbers.transfer = static_cast<int>(image->transferCharacteristics);
        }
        const bool alpha = image->alphaPlane != nullptr;
        const bool deep = image->depth > 8 || (colour.coded && colour.numbers.Hdr());
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        rgb.depth = deep ? std::max<std::uint32_t>(image->depth, 9) : 8;
        // Straight alpha is asked for whatever the file stores, because the mixing with white
        // comes later, in ToBgr.
        rgb.alphaPremultiplied = AVIF_FALSE;
        // Frees the pixels on each way out, exceptions included. It can stand before the
        // allocation because the defaults set the pointer to null, which the free function
        // accepts.
        struct Pixels {
            avifRGBImage* rgb;
            ~Pixels() { avifRGBImageFreePixels(rgb); }
        } pixels{&rgb};
        avifRGBImageAllocatePixels(&rgb);
        if (!rgb.pixels) decode::FailOutOfMemory(w_, h_);
        const avifResult c = avifImageYUVToRGB(image, &rgb);
        if (c != AVIF_RESULT_OK) decode::FailUnreadable(in_, std::string("AVIF: ") + avifResultToString(c));
        try {
            // The second value is the largest sample: 255 for 8 bits, 1023 for 10.
            const decode::DeepRows rows(alpha ? 4 : 3, deep ? (1 << rgb.depth) - 1 : 255, colour);
            out.picture.SetSizeForOverwrite(w_, h_);
            // Declared outside the loop so that all rows share one buffer.
            std::vector<float> work;
            for (int y = 0; y < h_; ++y)
                rows.ToBgr(rgb.pixels + static_cast<std::size_t>(rgb.rowBytes) * y, out.picture.ScanLine(y), w_, work);
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(w_, h_);
        }
        return true;
    }

private:
    QByteArray data_; // the decoder reads it in place
    Input in_;
    struct Destroy {
        void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
    };
    // Declared after data_ and so destroyed before it; the decoder must not outlive the bytes it
    // reads.
    std::unique_ptr<avifDecoder, Destroy> dec_;
    int w_ = 0, h_ = 0, frames_ = 0;
};

} // namespace

// Null for stills and for files that fail while being set up. Damage in the coded frames shows
// only later, in Next.
std::unique_ptr<Animation> OpenAvif(const QByteArray& data, const QString& source)
{
    std::unique_ptr<AvifAnimation> a;
    try {
        a = std::make_unique<AvifAnimation>(data, source);
    } catch (const PictureError&) {
        return nullptr;
    }
    if (!a->Moves()) return nullptr;
    return a;
}

} // namespace anim
