// Animated WebP through libwebp's animation decoder, which keeps the canvas
// (disposal and blending done, transparent where nothing was drawn). Each
// frame shown goes over white, through the file's ICC profile and its EXIF
// orientation, as the still path does with the first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <new>
#include <vector>

#include "AnimInternal.h"
#include "DecodeInternal.h"

namespace anim {
namespace {

// Holds one libwebp decoder for its whole life. The constructor may stop half-way, and Moves()
// tells whether it got far enough; the other methods need a non-null dec_.
class WebpAnimation : public Animation {
public:
    WebpAnimation(const QByteArray& data, const QString& source) : data_(data), source_(source)
    {
        // Just a view of data_, not a copy. It uses the member and not the parameter, because the
        // decoder keeps the pointer after the constructor ends.
        const WebPData bytes{reinterpret_cast<const uint8_t*>(data_.constData()), static_cast<size_t>(data_.size())};
        // The canvas size is checked before the decoder allocates it.
        WebPDemuxer* demux = WebPDemux(&bytes);
        if (!demux) return;
        const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
        const std::int64_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        frames_ = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
        // Deleted before CheckSize and the early return, so neither can leave it behind.
        WebPDemuxDelete(demux);
        if (!(flags & ANIMATION_FLAG) || frames_ < 2) return;
        decode::CheckSize(w, h, source);
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return;
        // Straight, not premultiplied, alpha in the byte order of the output rows: s[0] is blue
        // and s[3] alpha in Next.
        options.color_mode = MODE_BGRA;
        options.use_threads = 0;
        dec_ = WebPAnimDecoderNew(&bytes, &options);
        if (!dec_) return;
        WebPAnimInfo info;
        // Leaving here keeps w_ and h_ at 0, so Moves() is false although dec_ exists.
        if (!WebPAnimDecoderGetInfo(dec_, &info)) return;
        w_ = static_cast<int>(info.canvas_width);
        h_ = static_cast<int>(info.canvas_height);
        plays_ = static_cast<int>(info.loop_count);
        // Belongs to dec_ and goes with it; it must not be deleted here.
        const WebPDemuxer* d = WebPAnimDecoderGetDemuxer(dec_);
        WebPChunkIterator chunk;
        // Chunks are numbered from 1. The iterator is released only after a successful get.
        if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(d, "EXIF", 1, &chunk)) {
            orientation_ = decode::ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(d, "ICCP", 1, &chunk)) {
            // The transform is built completely in its constructor, so the chunk can be released
            // right after.
            color_ = std::make_unique<decode::ColorTransform>(chunk.chunk.bytes, chunk.chunk.size,
                                                              decode::ColorTransform::Kind::Rgb);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    // libwebp accepts null here, as when the constructor stopped early.
    ~WebpAnimation() override { WebPAnimDecoderDelete(dec_); }
    bool Moves() const { return dec_ && w_ > 0 && h_ > 0; }
    int FrameCount() override { return frames_; }

protected:
    int RawDelayMs(int k) override
    {
        WebPIterator it;
        int delay = 0;
        // libwebp numbers frames from 1 and takes 0 for the last one, hence k + 1. A frame that
        // cannot be had gives 0, which plays as the default delay.
        if (WebPDemuxGetFrame(WebPAnimDecoderGetDemuxer(dec_), k + 1, &it)) {
            delay = it.duration;
            WebPDemuxReleaseIterator(&it);
        }
        return delay;
    }
    void Rewind() override
    {
        WebPAnimDecoderReset(dec_);
        // The decoder's timestamps start from 0 again, so the time they are compared with must
        // too.
        time_ = 0;
    }
    // Frames that are not shown are decoded all the same, because later frames draw on the canvas
    // they leave. The canvas belongs to the decoder and holds until its next call.
    bool Next(bool show, AnimFrame& out) override
    {
        if (!WebPAnimDecoderHasMoreFrames(dec_)) return false;
        uint8_t* canvas = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(dec_, &canvas, &end) || !canvas)
            decode::FailUnreadable(decode::Input{nullptr, source_, nullptr}, "WebP: bitstream error");
        // The decoder gives the time at which a frame ends, not its length. Frames of 40 and 60 ms
        // end at 40 and 100, so the second gets 100 - 40 = 60. time_ has to move on before the
        // return for frames that are not shown, or the next delay would include theirs.
        const int delay = end - time_;
        time_ = end;
        if (!show) return true;
        try {
            decode::Placer placer(out.picture, w_, h_, orientation_);
            std::vector<unsigned char> row(static_cast<std::size_t>(w_) * 3);
            for (int y = 0; y < h_; ++y) {
                const unsigned char* s = canvas + static_cast<std::size_t>(y) * w_ * 4;
                for (int x = 0; x < w_; ++x, s += 4) {
                    // The blend comes before the profile, since ApplyBgr takes three bytes a pixel
                    // and knows no alpha.
                    row[3 * x] = decode::OverWhite(s[0], s[3]);
                    row[3 * x + 1] = decode::OverWhite(s[1], s[3]);
                    row[3 * x + 2] = decode::OverWhite(s[2], s[3]);
                }
                if (color_) color_->ApplyBgr(row.data(), w_);
                placer.Put(y, row.data());
            }
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(w_, h_);
        }
        out.delayMs = delay;
        return true;
    }

private:
    QByteArray data_; // the decoder reads it in place
    QString source_;
    WebPAnimDecoder* dec_ = nullptr;
    int w_ = 0, h_ = 0, frames_ = 0;
    int orientation_ = 1;
    std::unique_ptr<decode::ColorTransform> color_;
    int time_ = 0;
};

} // namespace

std::unique_ptr<Animation> OpenWebp(const QByteArray& data, const QString& source)
{
    std::unique_ptr<WebpAnimation> a;
    try {
        // Whatever makes the constructor throw PictureError, such as a canvas over the limits,
        // sends the file to the still path by way of nullptr.
        a = std::make_unique<WebpAnimation>(data, source);
    } catch (const PictureError&) {
        return nullptr;
    }
    if (!a->Moves()) return nullptr;
    return a;
}

} // namespace anim
