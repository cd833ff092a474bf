// Opening a picture file into the working bitmap, against the codec library
// decoding the same file alone (libjpeg-turbo's decode loop as djpeg runs
// it, libpng's row loop), all timed in this run on the same files; and the
// peak memory of the open as a multiple of the 24-bit picture (w*h*3).
//
// "alone" decodes into one reused row, as djpeg does before writing; "alone
// kept" into a new buffer of the whole picture, which the open must make too.
// Where fresh memory is slow to map (virtual machines), the difference
// between the two is mostly page faults of that buffer.
//
// Usage: pelmora_open_bench [REPEATS]   (median of REPEATS, default 5)
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchCodecs.h"
#include "Formats.h"
#include "PictureIO.h"

namespace {

using bench::BareJpeg;
using bench::BarePng;
using bench::StatusKiB;
using bench::WriteJpeg;
using bench::WritePng;

void Ours(const std::string& path) { (void)CnvToBmp(QString::fromStdString(path), OpenPictureType(QString::fromStdString(path))); }

double MedianMs(const std::function<void()>& fn, int repeats)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Peak resident memory that fn adds, in KiB, measured in a child process
// whose high-water mark is reset first.
long PeakKiB(const std::function<void()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const long before = StatusKiB("VmRSS:");
        bench::ResetPeak();
        fn();
        const long peak = StatusKiB("VmHWM:") - before;
        (void)!write(fds[1], &peak, sizeof peak);
        _exit(0);
    }
    long peak = -1;
    close(fds[1]);
    (void)!read(fds[0], &peak, sizeof peak);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string dir = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* name;
        std::string path;
        int w, h;
        bool jpeg;
    } cases[] = {
        {"JPEG 4000x3000 q90 4:2:0", dir + "/pelmora_open_4000x3000.jpg", 4000, 3000, true},
        {"JPEG 8000x6000 q90 4:2:0", dir + "/pelmora_open_8000x6000.jpg", 8000, 6000, true},
        {"PNG 4000x3000", dir + "/pelmora_open_4000x3000.png", 4000, 3000, false},
    };
    std::printf("%-26s %8s %9s %7s %10s %7s %13s\n", "picture", "open ms", "alone ms", "ratio", "kept ms", "ratio",
                "peak / w*h*3");
    for (const Case& c : cases) {
        if (!(c.jpeg ? WriteJpeg(c.path, c.w, c.h) : WritePng(c.path, c.w, c.h))) {
            std::fprintf(stderr, "cannot write %s\n", c.path.c_str());
            return 1;
        }
        auto ours = [&] { Ours(c.path); };
        auto alone = [&] { c.jpeg ? BareJpeg(c.path, false) : BarePng(c.path, false); };
        auto kept = [&] { c.jpeg ? BareJpeg(c.path, true) : BarePng(c.path, true); };
        ours(); // the file in the page cache for all
        // Interleaved, so that all see the same machine load.
        std::vector<double> a, b, k;
        for (int i = 0; i < repeats; ++i) {
            b.push_back(MedianMs(alone, 1));
            k.push_back(MedianMs(kept, 1));
            a.push_back(MedianMs(ours, 1));
        }
        auto median = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double oursMs = median(a), aloneMs = median(b), keptMs = median(k);
        const double picture = double(c.w) * c.h * 3 / 1024.0;
        std::printf("%-26s %8.1f %9.1f %6.2fx %10.1f %6.2fx %12.2fx\n", c.name, oursMs, aloneMs, oursMs / aloneMs,
                    keptMs, oursMs / keptMs, double(PeakKiB(ours)) / picture);
        if (!std::getenv("PELMORA_BENCH_KEEP")) std::remove(c.path.c_str());
    }
    return 0;
}
