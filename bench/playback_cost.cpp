// The cost of playing a picture that moves through the real window: a
// 1280x720 GIF of 90 frames at 3 cs (33 frames a second) opened in the
// window on Qt's offscreen platform, each frame decoded by the playback's
// worker and redrawn by the window's own redraw and painted, for a few
// seconds of real time. Prints the share of one core the process took (CPU
// time over wall time, every thread), the frames due, those that reached
// the screen and those the playback passed over because their time had
// gone, at 100 % (a 1920x1080 screen) and at the ratio F fits the picture
// to on a 1366x768 screen; each case is a process of its own.
//   playback_cost [seconds per case, default 6]
#include <gif_lib.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ImageControl.h"
#include "Playback.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"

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

// Runs the event loop until cond() holds or ms have passed.
bool RunUntil(const std::function<bool()>& cond, int ms)
{
    QEventLoop loop;
    QTimer poll, end;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond()) loop.quit();
    });
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    end.setTimerType(Qt::PreciseTimer);
    end.start(ms);
    if (!cond()) loop.exec();
    return cond();
}

int Case(const char* which, double seconds)
{
    const bool fit = std::string(which) == "fit";
    QTemporaryDir dir;
    const QString screen = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(screen);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QStringLiteral("{ \"synchronousWindowSystemEvents\": true, \"windowFrameMargins\": true, \"screens\": "
                               "[ { \"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                               "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n")
                    .arg(fit ? 1366 : 1920)
                    .arg(fit ? 768 : 1080)
                    .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).toUtf8());
    int argc = 1;
    char name[] = "playback_cost";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    const QString path = dir.filePath(QStringLiteral("moving.gif"));
    {
        QFile f(path);
        const QByteArray gif = MovingGif();
        if (!f.open(QIODevice::WriteOnly) || f.write(gif) != gif.size()) return 1;
    }
    CreateForms();
    TSDIAppForm* form = SDIAppForm;
    if (!RunUntil([&] { return form->windowHandle() && form->windowHandle()->isExposed(); }, 20000)) return 1;
    form->OpenPictureFile(QFile::encodeName(path));
    if (!RunUntil([&] { return form->CurrentPlayback() != nullptr; }, 60000)) return 1;
    if (fit) form->Gate().Enter(EventGate::Kind::ViewInput, [form] { form->FitExecute(form); });
    RunUntil([] { return false; }, 1000); // past the start
    const Playback* p = form->CurrentPlayback();
    const int views0 = form->Image1->ViewCount(), skipped0 = p->Skipped();
    const double cpu0 = CpuSeconds();
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    RunUntil([] { return false; }, static_cast<int>(seconds * 1000));
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double wall = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    const double cpu = CpuSeconds() - cpu0;
    const int shown = form->Image1->ViewCount() - views0, skipped = p->Skipped() - skipped0;
    std::printf("ratio %4d%%  view %4dx%-4d  frames due %4.0f  shown %4d  skipped %3d  share of one core %5.1f %%  "
                "CPU %.1f ms a shown frame\n",
                ratio, form->ImageWidth(), form->ImageHeight(), wall * 1000 / (kDelayCs * 10), shown, skipped,
                100 * cpu / wall, shown ? 1000 * cpu / shown : 0.0);
    std::fflush(stdout);
    form->close();
    ShutDown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--case") return Case(argv[2], std::atof(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 6;
    std::printf("1280x720 GIF, %d frames of %d ms, %.0f s a case, through the window (offscreen)\n", kFrames,
                kDelayCs * 10, seconds);
    std::fflush(stdout);
    int failed = 0;
    for (const char* which : {"100", "fit"}) {
        const std::string command = std::string("'") + argv[0] + "' --case " + which + " " + std::to_string(seconds);
        if (std::system(command.c_str()) != 0) {
            std::printf("case %s failed\n", which);
            failed = 1;
        }
    }
    return failed;
}
