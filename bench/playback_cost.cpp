// The cost of playing a picture that moves, without the window: a 1280x720
// GIF of 90 frames at 3 cs (33 frames a second), each frame decoded when it
// is due by the frame reader and rendered by the display passes, as the
// window's playback would, for a few seconds of real time. Prints the share
// of one core the process took (CPU time over wall time, every thread) and
// the frames skipped because their time had passed, at 100 % and at 67 %
// (the picture fitted into a window of about 900x500), and the CPU time a
// shown frame took, which a busy machine changes least.
//   playback_cost [seconds per case, default 6]
#include <gif_lib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "Animation.h"
#include "Formats.h"
#include "PlaybackSchedule.h"
#include "Render.h"

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 90, kDelayCs = 3;

int Write(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

// Every frame covers the screen with a moving pattern of 256 colours.
QByteArray MovingGif()
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Write, &error);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                                static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
    // Loops for ever.
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const unsigned char loop[3] = {1, 0, 0};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
    std::vector<GifPixelType> row(kW);
    for (int f = 0; f < kFrames; ++f) {
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, kDelayCs, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + f * 8) / 5 + y / 3);
            EGifPutLine(gif, row.data(), kW);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Play(const QByteArray& gif, int ratio, int viewW, int viewH, double seconds)
{
    const auto animation = AnimationFromData(gif, PicGif);
    std::vector<int> delays;
    for (int k = 0; k < animation->FrameCount(); ++k) delays.push_back(animation->DelayMs(k));
    PlaybackSchedule schedule(delays, animation->Plays());
    ViewSettings settings;
    settings.ratio = ratio;
    Renderer renderer;
    Bitmap24 view;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
    schedule.Start(0);
    const double cpu0 = CpuSeconds();
    const int n = animation->FrameCount();
    int shown = 0, skipped = 0, last = -1;
    for (std::int64_t now = ms(); now < seconds * 1000; now = ms()) {
        const int k = schedule.FrameAt(now);
        if (k != last) {
            const AnimFrame frame = animation->Frame(k);
            renderer.Render(frame.picture, viewW, viewH, settings, view);
            ++shown;
            if (last >= 0) skipped += (k - last + n) % n - 1; // frames whose time passed unseen
            last = k;
        }
        const std::int64_t next = schedule.NextDeadline(ms());
        if (next < 0) break;
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(next));
    }
    const double wall = static_cast<double>(ms()) / 1000, cpu = CpuSeconds() - cpu0;
    std::printf("ratio %4d%%  view %4dx%-4d  frames shown %4d  skipped %3d  share of one core %5.1f %%  CPU %.1f ms a frame\n",
                ratio, viewW, viewH, shown, skipped, 100 * cpu / wall, shown ? 1000 * cpu / shown : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 6;
    const QByteArray gif = MovingGif();
    std::printf("1280x720 GIF, %d frames of %d ms, %.0f s a case\n", kFrames, kDelayCs * 10, seconds);
    Play(gif, 100, kW, kH, seconds);
    // A zoom step that fits the picture into a window of about 900x500.
    Play(gif, 67, kW * 67 / 100, kH * 67 / 100, seconds);
    return 0;
}
