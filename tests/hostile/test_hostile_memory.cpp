// Opening hostile files keeps the process small: the renderer opens each file
// under an address-space limit and must refuse it with its message, not be
// killed or fail to allocate. The peak resident size of every run is printed.
// (Not built with the sanitizers, whose shadow memory needs terabytes of
// address space.)
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Formats.h"
#include "HostileFiles.h"
#include "PictureIO.h"

namespace {

// Qt with its plugins maps about 300 MB of address space before it decodes
// anything; the largest picture accepted would need about 2 GB more.
constexpr rlim_t kAddressSpace = 512ull << 20;

struct Run {
    int status = -1; // exit status, or 1000 + signal
    long peakKb = 0;
    std::string err;
};

Run Render(const QString& input, const QString& output)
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
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        execl(PELMORA_RENDER, PELMORA_RENDER, "--view", "64x48", in.constData(), out.constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    Run r;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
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

    // A picture that opens, for the baseline and to show that the limit
    // leaves room for real work: 6000 x 4000 grey, 24 million pixels.
    const QString large = dir.filePath("large-6000x4000.png");
    Write(large, PngOfSize(6000, 4000, QByteArray(4000 * 6001, '\0')));
    const Run ok = Render(large, out);
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::printf("peak %6ld kB  %s (opened)\n", ok.peakKb, "large-6000x4000.png");
    QFile::remove(out);

    long worst = 0;
    std::string worstName;
    for (const HostileFile& f : HostileFiles()) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = dir.filePath(f.name);
        Write(path, f.bytes);
        const Run r = Render(path, out);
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
    // A refusal costs no more than opening a small picture would.
    EXPECT_LT(worst, ok.peakKb);
}
