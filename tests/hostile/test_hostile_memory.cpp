// Opening hostile files keeps the process small: the renderer opens each file
// under an address-space limit and must refuse it with its message, not be
// killed or fail to allocate. The peak resident size of every run is printed.
// (Not built with the sanitizers, whose shadow memory needs terabytes of
// address space.)
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

Outcome Render(const QString& input, const QString& output, rlim_t addressSpace = kAddressSpace)
{
    const QByteArray in = input.toLocal8Bit();
    const QByteArray out = output.toLocal8Bit();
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
        execl(PELMORA_RENDER, PELMORA_RENDER, "--view", "64x48", in.constData(), out.constData(),
              static_cast<char*>(nullptr));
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
