// Benchmarks of the display pass: ImgDisp for a 1720x880 view of a 4000x3000
// picture, the per-pixel reference passes, CalcAve, and opening a JPEG up to
// its first display.
//
// Besides the benchmarks, three helpers for bench/compare.sh:
//   pelmora_bench --write-ppm FILE    the test picture as a binary PPM
//   pelmora_bench --write-jpeg FILE   the test picture as a JPEG
//   pelmora_bench --open-peak FILE    open a JPEG as the viewer does, once,
//                                     and print the peak resident memory
// and two settings: --threads=N, --simd=scalar|sse2|avx2|avx512.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchBitmap.h"
#include "DisplaySink.h"
#include "ImgDisp.h"
#include "Render.h"
#include "RenderFast.h"
#include "RenderReference.h"
#include "State.h"

#ifdef PELMORA_BENCH_IO
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include "Formats.h"
#include "PictureIO.h"
#endif

namespace {

// The image control: keeps the last view, as the window does.
class BenchSink : public DisplaySink {
public:
    int ImageWidth() const override { return bench::kViewW; }
    int ImageHeight() const override { return bench::kViewH; }
    void SetImage(Bitmap24&& v) override { image_ = std::move(v); }
    void SetCoefLabels(const std::string&, const std::string&) override {}
    void SetTimeLabel(const std::string& t) override { time_ = t; }
    void ShowMessage(const std::string&) override {}

private:
    Bitmap24 image_;
    std::string time_;
};

BenchSink sink;

// bmp0 holds the test picture with its statistics.
void LoadTestPicture()
{
    static bool loaded = false;
    if (!loaded) {
        SetPicture(bench::PictureBitmap());
        CalcAve();
        loaded = true;
    }
    DisplayTarget = &sink;
}

// The display defaults with the arguments: ratio in percent, brightness in tenths.
ViewSettings RedrawSettings(const benchmark::State& state)
{
    ViewSettings s;
    s.ratio = static_cast<int>(state.range(0));
    s.CoefY = state.range(1) / 10.0;
    s.SigmaY = SigmaY;
    s.UserCoef = UserCoef;
    return s;
}

void BM_ImgDisp(benchmark::State& state)
{
    LoadTestPicture();
    SetCurrentViewSettings(RedrawSettings(state));
    for (auto _ : state) ImgDisp();
    state.SetItemsProcessed(state.iterations() * bench::kViewW * bench::kViewH);
}

// The three passes alone, into a view kept between redraws: a 24-bit bitmap,
// or a frame in the screen's layout as the window's redraw makes it.
template <typename View>
void RenderInto(benchmark::State& state)
{
    LoadTestPicture();
    const ViewSettings s = RedrawSettings(state);
    View view;
    for (auto _ : state) RenderView(*bmp0, bench::kViewW, bench::kViewH, s, view);
    state.SetItemsProcessed(state.iterations() * bench::kViewW * bench::kViewH);
}

void BM_RenderView(benchmark::State& state) { RenderInto<Bitmap24>(state); }
void BM_RenderViewFrame(benchmark::State& state) { RenderInto<ViewFrame>(state); }

void BM_Reference(benchmark::State& state)
{
    LoadTestPicture();
    const ViewSettings s = RedrawSettings(state);
    for (auto _ : state) {
        Bitmap24 view;
        RenderViewReference(*bmp0, bench::kViewW, bench::kViewH, s, view);
        benchmark::DoNotOptimize(view.Bits());
    }
    state.SetItemsProcessed(state.iterations() * bench::kViewW * bench::kViewH);
}

void BM_CalcAve(benchmark::State& state)
{
    LoadTestPicture();
    for (auto _ : state) CalcAve();
    state.SetItemsProcessed(state.iterations() * bench::kPictureW * bench::kPictureH);
}

void BM_CalcAveReference(benchmark::State& state)
{
    LoadTestPicture();
    for (auto _ : state) {
        double ave = 0, sigma = 0;
        CalcAveReference(*bmp0, ave, sigma);
        benchmark::DoNotOptimize(sigma);
    }
    state.SetItemsProcessed(state.iterations() * bench::kPictureW * bench::kPictureH);
}

void RedrawArgs(benchmark::internal::Benchmark* b)
{
    for (int r : {50, 100, 220, 1000})
        for (int bright : {0, 3}) b->Args({r, bright});
}

BENCHMARK(BM_ImgDisp)->Apply(RedrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderView)->Apply(RedrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderViewFrame)->Apply(RedrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference)->Apply(RedrawArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CalcAve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalcAveReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

bool WritePpm(const std::string& path)
{
    const std::vector<unsigned char> bgr = bench::MakePicture(bench::kPictureW, bench::kPictureH);
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << bench::kPictureW << " " << bench::kPictureH << "\n255\n";
    std::vector<unsigned char> rgb(bgr.size());
    for (std::size_t k = 0; k < bgr.size(); k += 3) {
        rgb[k] = bgr[k + 2];
        rgb[k + 1] = bgr[k + 1];
        rgb[k + 2] = bgr[k];
    }
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(f);
}

#ifdef PELMORA_BENCH_IO
bool WriteJpeg(const std::string& path)
{
    const QByteArray data = EncodePicture(bench::PictureBitmap(), PicJpg);
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// What opening a file does, up to the statistics of the new picture.
void OpenAsTheViewerDoes(const QString& path)
{
    ratio = 100;
    dX = dY = 0;
    SetPicture(CnvToBmp(path, OpenPictureType(path)));
    InitAve();
    ImgDisp();
    CalcAve();
}

std::string g_jpegPath;

void BM_OpenJpeg(benchmark::State& state)
{
    if (g_jpegPath.empty()) {
        g_jpegPath = (std::filesystem::temp_directory_path() / "pelmora_bench_4000x3000.jpg").string();
        if (!WriteJpeg(g_jpegPath)) {
            state.SkipWithError("cannot write the test JPEG");
            return;
        }
    }
    LoadTestPicture();
    const QString path = QString::fromStdString(g_jpegPath);
    for (auto _ : state) OpenAsTheViewerDoes(path);
}
BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

long StatusKiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

int OpenPeak(const std::string& file)
{
    DisplayTarget = &sink;
    const long before = StatusKiB("VmHWM:");
    OpenAsTheViewerDoes(QString::fromStdString(file));
    const long peak = StatusKiB("VmHWM:");
    std::printf("peak resident memory: %.1f MiB (%.1f MiB before opening; picture %dx%d, 24-bit: %.1f MiB)\n",
                peak / 1024.0, before / 1024.0, bmp0->Width(), bmp0->Height(), bmp0->ByteSize() / 1048576.0);
    return 0;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef PELMORA_BENCH_IO
    QCoreApplication app(argc, argv);
#endif
    if (argc == 3 && std::strcmp(argv[1], "--write-ppm") == 0) return WritePpm(argv[2]) ? 0 : 1;
#ifdef PELMORA_BENCH_IO
    if (argc == 3 && std::strcmp(argv[1], "--write-jpeg") == 0) return WriteJpeg(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--open-peak") == 0) return OpenPeak(argv[2]);
#endif
    // --threads=N and --simd=scalar|sse2|avx2|avx512 set the fast passes.
    int kept = 1;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--threads=", 0) == 0) {
            renderfast::SetThreadCount(std::stoi(arg.substr(10)));
        } else if (arg.rfind("--simd=", 0) == 0) {
            bool known = false;
            for (renderfast::SimdLevel l : renderfast::AvailableSimdLevels())
                if (arg.substr(7) == renderfast::SimdLevelName(l)) known = renderfast::SetSimdLevel(l);
            if (!known) {
                std::fprintf(stderr, "SIMD level %s is not available here\n", arg.c_str() + 7);
                return 1;
            }
        } else {
            argv[kept++] = argv[a];
        }
    }
    argc = kept;
    std::printf("SIMD: %s, threads: %d\n", renderfast::SimdLevelName(renderfast::ActiveSimdLevel()),
                renderfast::ThreadCount());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef PELMORA_BENCH_IO
    if (!g_jpegPath.empty()) std::filesystem::remove(g_jpegPath);
#endif
    return 0;
}
