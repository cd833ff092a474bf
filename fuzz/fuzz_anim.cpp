// Playing a picture that moves: the bytes go through the frame reader of the
// type that PELMORA_FUZZ_EXT selects, frame after frame, then back to the
// start, as the window's playback reads them. A PictureError is a refusal;
// every frame that decodes has the size of the first and a delay, and the
// frame after the last is refused as such.
#include <cstdint>
#include <cstdlib>

#include "Animation.h"
#include "Formats.h"
#include "FuzzSupport.h"
#include "PictureIO.h"

namespace {
int g_type = PicNone;
// Frames read of one input: enough to cover disposal of each kind, few
// enough that a long animation costs no more than a still.
constexpr int kFramesRead = 12;

void Check(const AnimFrame& f, int w, int h)
{
    if (f.picture.Width() != w || f.picture.Height() != h || f.delayMs <= ShortestFrameDelayMs ||
        f.picture.ByteSize() != static_cast<std::size_t>(w) * h * 3)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietQt();
    g_type = OpenPictureType(QStringLiteral("fuzz." PELMORA_FUZZ_EXT));
    if (g_type == PicNone) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DecodeBudget budget(kFuzzMaxPixels * 3);
    try {
        const auto a = AnimationFromData(Bytes(data, size), g_type);
        const int frames = a->FrameCount();
        if (frames < 1 || a->Plays() < 0) std::abort();
        const AnimFrame first = a->Frame(0);
        const int w = first.picture.Width(), h = first.picture.Height();
        if (std::int64_t{w} * h > kFuzzMaxPixels || w <= 0 || h <= 0) std::abort();
        Check(first, w, h);
        const int last = frames < kFramesRead ? frames - 1 : kFramesRead - 1;
        for (int k = 1; k <= last; ++k) Check(a->Frame(k), w, h);
        if (frames > 1) Check(a->Frame(frames > 2 ? 1 : 0), w, h); // back: from the start again
        if (frames <= kFramesRead) {
            try {
                a->Frame(frames);
                std::abort(); // a frame the picture does not have
            } catch (const FramePastEnd&) {
            }
        }
    } catch (const FramePastEnd&) {
        std::abort(); // only asked for frames it said it has
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort();
    }
    return 0;
}
