// Opening hostile files keeps the process small: the renderer opens each file
// under an address-space limit and must refuse it with its message, not be
// killed or fail to allocate. The peak resident size of every run is printed.
// (Not built with the sanitizers, whose shadow memory needs terabytes of
// address space.)
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Formats.h"
#include "HostileFiles.h"
#include "PictureIO.h"

namespace {

// The renderer opens a small picture within 100 MB of address space and one
// of 24 million pixels within 200 MB.
constexpr rlim_t kAddressSpace = 256ull << 20;

struct Outcome {
    int status = -1; // exit status, or 1000 + signal
    long peakKb = 0;
    std::string err;
};

Outcome Render(const QString& input, const QString& output, rlim_t addressSpace = kAddressSpace,
               std::vector<std::string> options = {"--view", "64x48"})
{
    options.push_back(input.toStdString());
    options.push_back(output.toStdString());
    std::vector<char*> argv{const_cast<char*>(PELMORA_RENDER)};
    for (std::string& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        const rlimit limit{addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &limit);
        alarm(120); // a run that hangs ends as a failure
        execv(PELMORA_RENDER, argv.data());
        _exit(127);
    }
    close(fds[1]);
    Outcome r;
    r.err = ReadToEnd(fds[0]);
    rusage usage{};
    r.status = WaitForChild(pid, &usage);
    r.peakKb = usage.ru_maxrss;
    return r;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(HostileMemory, RefusedUnderAnAddressSpaceLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("view.png");

    // Pictures that open: a small one for the baseline, and a large one to
    // show that the limit leaves room for real work.
    const QString small = dir.filePath("small-64x48.png");
    Write(small, PngOfSize(64, 48, QByteArray(48 * 65, '\0')));
    const Outcome base = Render(small, out);
    ASSERT_EQ(base.status, 0) << base.err;
    std::printf("peak %6ld kB  %s (opened)\n", base.peakKb, "small-64x48.png");
    const QString large = dir.filePath("large-6000x4000.png");
    Write(large, PngOfSize(6000, 4000, QByteArray(4000 * 6001, '\0')));
    const Outcome ok = Render(large, out);
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::printf("peak %6ld kB  %s (opened)\n", ok.peakKb, "large-6000x4000.png");
    QFile::remove(out);
    // Where the memory runs out, a message and no picture, not a crash.
    const Outcome starved = Render(large, out, 128ull << 20);
    EXPECT_EQ(starved.status, 1) << starved.err;
    EXPECT_NE(starved.err.find("6000x4000"), std::string::npos) << starved.err;
    EXPECT_FALSE(QFile::exists(out));

    long worst = 0;
    std::string worstName;
    for (const HostileFile& f : HostileFiles()) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = dir.filePath(f.name);
        Write(path, f.bytes);
        const Outcome r = Render(path, out);
        std::printf("peak %6ld kB  %s\n", r.peakKb, qPrintable(f.name));
        EXPECT_EQ(r.status, 1) << r.err; // refused: not killed, not out of memory
        EXPECT_NE(r.err.find(f.name.toStdString()), std::string::npos) << r.err;
        if (f.says) {
            EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
        }
        EXPECT_FALSE(QFile::exists(out));
        if (r.peakKb > worst) {
            worst = r.peakKb;
            worstName = f.name.toStdString();
        }
    }
    std::printf("largest peak of a refused file: %ld kB (%s); limit %llu MB of address space\n", worst,
                worstName.c_str(), static_cast<unsigned long long>(kAddressSpace >> 20));
    // A refusal costs no more than opening a small picture.
    EXPECT_LT(worst, base.peakKb + 4096);
}

// A lossy 8-bit JPEG XL, a gradient.
QByteArray LossyJxl(int w, int h)
{
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>(y * 255 / h);
            p[2] = static_cast<unsigned char>((x + y) % 256);
        }
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(w);
    info.ysize = static_cast<std::uint32_t>(h);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_FALSE;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    QByteArray out;
    if (JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS &&
        JxlEncoderSetColorEncoding(enc, &colour) == JXL_ENC_SUCCESS) {
        JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
        JxlEncoderSetFrameDistance(settings, 1.0f);
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) == JXL_ENC_SUCCESS) {
            JxlEncoderCloseInput(enc);
            std::vector<std::uint8_t> buf(1 << 20);
            std::size_t used = 0;
            for (;;) {
                std::uint8_t* next = buf.data() + used;
                std::size_t avail = buf.size() - used;
                const JxlEncoderStatus s = JxlEncoderProcessOutput(enc, &next, &avail);
                used = static_cast<std::size_t>(next - buf.data());
                if (s != JXL_ENC_NEED_MORE_OUTPUT) {
                    if (s == JXL_ENC_SUCCESS) out = QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(used));
                    break;
                }
                buf.resize(buf.size() * 2);
            }
        }
    }
    JxlEncoderDestroy(enc);
    return out;
}

// An 8-bit JPEG XL is decoded into the picture itself: the library's own
// output callback would first build the whole frame in floats, about four
// pictures more at the peak.
TEST(OpenPeak, EightBitJpegXlNeedsNoFloatFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("view.png");
    const int w = 3000, h = 2000;
    const QString small = dir.filePath("small.jxl"), large = dir.filePath("large.jxl");
    const QByteArray smallBytes = LossyJxl(64, 48), largeBytes = LossyJxl(w, h);
    ASSERT_FALSE(smallBytes.isEmpty());
    ASSERT_FALSE(largeBytes.isEmpty());
    Write(small, smallBytes);
    Write(large, largeBytes);
    const Outcome base = Render(small, out);
    ASSERT_EQ(base.status, 0) << base.err;
    const Outcome big = Render(large, out);
    ASSERT_EQ(big.status, 0) << big.err;
    const double copies = double(big.peakKb - base.peakKb) * 1024.0 / (double(w) * h * 3);
    std::printf("peak of a %dx%d JPEG XL: %.2f times its 24-bit picture\n", w, h, copies);
    EXPECT_LT(copies, 3.0);
}

// Saving a large view while memory runs short, at every limit from too
// little to enough: each run either writes a whole file of the view's size
// or refuses with one message and leaves the earlier file as it was. (An
// encoder whose conversion failed once reported success with an empty
// picture, and a failed allocation inside the render once left the render
// threads waiting for each other forever.)
TEST(HostileMemory, SavingUnderShortMemoryIsWholeOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath("small.png");
    QByteArray rows;
    for (int y = 0; y < 48; ++y) rows += '\0' + QByteArray(64, static_cast<char>(y * 5));
    Write(input, PngOfSize(64, 48, rows));
    const QByteArray old = "the earlier file";
    const std::vector<std::string> view = {"--ratio", "5000", "--view", "3000x2000"};
    // The limits start where the program itself fits with a tiny view: what
    // its libraries take to load differs between builds and systems.
    rlim_t floor = 64;
    while (floor < 1024 && Render(input, dir.filePath("tiny.bmp"), floor << 20).status != 0) floor += 16;
    QFile::remove(dir.filePath("tiny.bmp"));
    int written = 0, refused = 0;
    for (const char* ext : {"bmp", "png", "tif", "jpg", "gif"}) {
        const QString out = dir.filePath(QStringLiteral("view.") + ext);
        for (rlim_t mb = floor; mb <= floor + 128; mb += 16) {
            SCOPED_TRACE(std::string(ext) + " within " + std::to_string(mb) + " MB");
            Write(out, old);
            const Outcome r = Render(input, out, mb << 20, view);
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            if (r.status == 0) {
                ++written;
                EXPECT_TRUE(r.err.empty()) << r.err;
                const QSize size = QImage::fromData(bytes).size();
                EXPECT_EQ(size, QSize(3000, 2000));
                if (std::string(ext) == "bmp") {
                    EXPECT_EQ(bytes.size(), 54 + 9000 * 2000);
                }
            } else {
                ++refused;
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find("pelmora-render: "), std::string::npos) << r.err;
                EXPECT_EQ(bytes, old);
            }
        }
    }
    // The range of limits reaches both outcomes.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
}
