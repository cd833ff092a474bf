// The command-line renderer as a user runs it: exit codes, one message line,
// nothing written on failure, and the path from file to saved view.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Animation.h"
#include "ExifFixture.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "PictureIO.h"
#include "Render.h"
#include "State.h"
#include "TestSupport.h"
#include "ViewMath.h"

namespace {

// Runs the renderer as a separate process in a temporary folder of the test's own and checks its
// exit code, output, error lines and the files it leaves. SetUp lays out good, damaged and special
// files. Render starts the program through QProcess, while RenderBytes forks by hand for arguments
// that are raw bytes or a stdout sent elsewhere; both return a CliRun. Expected pictures and
// statistics are computed in the test process by calling the picture code directly. Refused runs
// are checked against a folder listing taken beforehand.
struct CliRun {
    int code = -1;
    QString out;
    QStringList errLines;
};

// googletest builds a new object for each test, so every test starts with a fresh folder, and
// QTemporaryDir deletes it afterwards.
class RenderCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so nothing runs against a
        // missing folder.
        ASSERT_TRUE(dir_.isValid());
        picture_ = Gradient(23, 17);
        SavePicture(picture_, Path("pic.png"), PicPng);
        // The same PNG bytes under two other names: the upper-case one must open, while pic.jpeg
        // must be refused.
        QFile::copy(Path("pic.png"), Path("PIC.PNG"));
        QFile::copy(Path("pic.png"), Path("pic.jpeg"));
        Write("fake.png", "not a picture");
        // What the codec libraries would comment on with lines of their own.
        Write("fake.tif", QByteArray("II*\0\x08\0\0\0\xff\xff", 10));
        // The length is passed because the data contains zero bytes, at which a plain C string
        // would end.
        Write("fake.jpg", QByteArray("\xff\xd8\xff\xe0\0\x02\xff\xc0\0\x01", 10));
        const QByteArray png = Read("pic.png");
        Write("cut.png", png.left(png.size() / 2));
        // Nothing ever writes to this FIFO, so a renderer that opened it for reading in the
        // ordinary blocking way would hang until Render gives up.
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.png")).constData(), 0600), 0);
        // Holds plain text and not a picture, so a write by the renderer would show in the
        // contents.
        Write("keep.png", kept_);
        // The opened-only types, whole and cut short; libheif, libde265, dav1d
        // and libjxl must keep quiet about the damage too.
        for (const char* name : kOpenedOnly) {
            QFile f(QStringLiteral(PELMORA_TESTDATA "/") + QLatin1StringView(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Only the last part of the path is kept, so two entries of kOpenedOnly with equal
            // file names would overwrite each other's copies.
            const QString base = QFileInfo(f.fileName()).fileName();
            Write("whole-" + base, bytes);
            Write("cut-" + base, bytes.left(bytes.size() / 2));
        }
        // Has to follow the loop, which writes whole-lossy.avif. The result is an intact AVIF
        // under a HEIC name.
        QFile::copy(Path("whole-lossy.avif"), Path("avif.heic"));
    }

    static constexpr const char* kOpenedOnly[] = {"webp/valid/lossy-alpha.webp", "heif/valid/lossy.heic",
                                                  "heif/valid/lossy.avif", "jxl/valid/lossy.jxl"};

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The ASSERT leaves only this function: the test is marked as failed, but the caller carries
    // on.
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A missing file and an empty one both read as empty bytes.
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Hidden names are included so that a leftover temporary file starting with a dot is noticed.
    // FIFOs are not listed, as that would need QDir::System, and the result holds names only, so
    // changed contents have to be checked separately.
    QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    CliRun Render(const QStringList& args) const
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        // The arguments go over as a list with no shell in between, so an empty string or a space
        // arrives unchanged.
        p.start(QStringLiteral(PELMORA_RENDER), args);
        CliRun r;
        // Also false when the program could not be started. The code then stays -1, which no test
        // expects.
        if (!p.waitForFinished(120000)) return r;
        // The exit code means something only after a normal exit, so a crash is reported as -1 and
        // cannot pass for a refusal.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        // Drops the empty piece after the final newline, so one message line counts as one; blank
        // lines are not counted either.
        r.errLines = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }

    QTemporaryDir dir_;
    Bitmap24 picture_;
    const QByteArray kept_ = "the user's earlier file";
};

// The renderer's own report: exactly one line; the codec libraries print nothing.
void ExpectOneMessage(const CliRun& r)
{
    // Fatal, because the next line takes the last element and the list may be empty.
    ASSERT_EQ(r.errLines.size(), 1) << r.errLines.join(u'\n').toStdString();
    EXPECT_TRUE(r.errLines.back().startsWith(QStringLiteral("pelmora-render: ")));
}

} // namespace

TEST_F(RenderCli, FailuresWriteNothing)
{
    // Code 2 goes with a command line of the wrong shape: too few or too many names, an unknown
    // option, an option without its value. Code 1 goes with a value or a file that is refused.
    // Several values sit just outside what is accepted, such as 10001 for the ratio and 3.0000001
    // for the brightness.
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"pic.png"}, 2},
        {{"pic.png", "keep.png", "extra.png"}, 2},
        {{"--bogus", "pic.png", "keep.png"}, 2},
        {{"pic.png", "keep.png", "--ratio"}, 2},
        {{"--ratio", "0", "pic.png", "keep.png"}, 1},
        {{"--ratio", "10001", "pic.png", "keep.png"}, 1},
        {{"--ratio", "1.5", "pic.png", "keep.png"}, 1},
        {{"--offset", "3", "pic.png", "keep.png"}, 1},
        {{"--offset", "3,x", "pic.png", "keep.png"}, 1},
        {{"--view", "0x10", "pic.png", "keep.png"}, 1},
        {{"--view", "20x", "pic.png", "keep.png"}, 1},
        {{"--brightness", "3.0000001", "pic.png", "keep.png"}, 1},
        {{"--brightness", "nan", "pic.png", "keep.png"}, 1},
        {{"--brightness", "1,5", "pic.png", "keep.png"}, 1},
        {{"--edge", "-3.5", "pic.png", "keep.png"}, 1},
        {{"--edge", "", "pic.png", "keep.png"}, 1},
        {{"--zoom", "cubic", "pic.png", "keep.png"}, 1},
        {{"--repeat", "0", "pic.png", "keep.png"}, 1},
        {{"--zoom", "user", "--user-coef", "nofile.txt", "pic.png", "keep.png"}, 1},
        {{"missing.png", "keep.png"}, 1},
        {{"pic.jpeg", "keep.png"}, 1},
        {{"fake.png", "keep.png"}, 1},
        {{"fake.tif", "keep.png"}, 1},
        {{"fake.jpg", "keep.png"}, 1},
        {{"cut.png", "keep.png"}, 1},
        {{"cut-lossy-alpha.webp", "keep.png"}, 1},
        {{"cut-lossy.heic", "keep.png"}, 1},
        {{"cut-lossy.avif", "keep.png"}, 1},
        {{"cut-lossy.jxl", "keep.png"}, 1},
        {{"avif.heic", "keep.png"}, 1},
        {{"fifo.png", "keep.png"}, 1},
        {{"pic.png", "NEW.PNG"}, 1},
        {{"pic.png", "new.jpeg"}, 1},
        {{"pic.png", "missing/new.png"}, 1},
        {{"pic.png", "."}, 1},
    };
    // Taken once for all cases, so a file left behind by one also fails those after it.
    const QStringList before = Entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun r = Render(c.args);
        EXPECT_EQ(r.code, c.code);
        ExpectOneMessage(r);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(Entries(), before);
        // The listing would not show an overwritten file, so the contents are compared as well.
        EXPECT_EQ(Read("keep.png"), kept_);
    }
}

// With every pass neutral the saved view is the picture itself, shifted by the
// offset, on the grey background.
TEST_F(RenderCli, NeutralPassesReproduceThePicture)
{
    const QStringList neutral = {"--zoom", "nearest", "--smoothing", "none", "--edge", "0"};
    {
        const CliRun r = Render(neutral + QStringList{"PIC.PNG", "same.bmp"});
        ASSERT_EQ(r.code, 0) << r.errLines.join(u'\n').toStdString();
        EXPECT_EQ(CnvToBmp(Path("same.bmp"), PicBmp), picture_);
    }
    {
        const CliRun r = Render(neutral + QStringList{"--view", "40x30", "--offset=5,3", "pic.png", "shifted.png"});
        ASSERT_EQ(r.code, 0);
        const Bitmap24 out = CnvToBmp(Path("shifted.png"), PicPng);
        ASSERT_EQ(out.Width(), 40);
        ASSERT_EQ(out.Height(), 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The 23 x 17 picture covers columns 5 to 27 and rows 3 to 19 of the view. Output
                // (5, 3) shows picture pixel (0, 0), and (28, 3) is background again.
                const bool inside = x >= 5 && x < 5 + 23 && y >= 3 && y < 3 + 17;
                for (int c = 0; c < 3; ++c) {
                    // The picture is read only inside that area; elsewhere the index would point
                    // outside it.
                    const int want = inside ? picture_.ScanLine(y - 3)[3 * (x - 5) + c] : 128;
                    // Fatal, so a shifted picture gives one failure and not one for thousands of
                    // samples.
                    ASSERT_EQ(out.ScanLine(y)[3 * x + c], want) << x << "," << y;
                }
            }
    }
    for (const char* name : kOpenedOnly) {
        const QString in = "whole-" + QFileInfo(QString::fromLatin1(name)).fileName();
        SCOPED_TRACE(in.toStdString());
        // same.bmp is already there from the first block, so these runs also show that a
        // successful run replaces an existing output.
        const CliRun r = Render(neutral + QStringList{in, "same.bmp"});
        ASSERT_EQ(r.code, 0) << r.errLines.join(u'\n').toStdString();
        // Exit code 0 alone would not reveal a codec library printing its own remarks.
        EXPECT_TRUE(r.errLines.isEmpty());
        EXPECT_EQ(CnvToBmp(Path("same.bmp"), PicBmp), CnvToBmp(Path(in), OpenPictureType(in)));
    }
    // A name and its short form choose the same method.
    ASSERT_EQ(Render({"--zoom", "最近傍補間(1x1)", "--edge-filter", "diag3", "pic.png", "a.png"}).code, 0);
    ASSERT_EQ(Render({"--zoom", "nearest", "--edge-filter", "斜め(3x3)", "pic.png", "b.png"}).code, 0);
    // Compares the saved files byte for byte, which works as long as equal pixels are encoded to
    // equal PNG files.
    EXPECT_EQ(Read("a.png"), Read("b.png"));
}

TEST_F(RenderCli, ViewSizeStatisticsAndTiming)
{
    for (int r : {50, 100, 300}) {
        SCOPED_TRACE(r);
        ASSERT_EQ(Render({"--ratio", QString::number(r), "pic.png", "v.png"}).code, 0);
        // The expected size comes from the layout function itself, so the rounding of the odd
        // sides 23 and 17 at ratio 50 is not worked out a second time here.
        const Layout l = ResizeLayout(23, 17, r, {1920, 1080});
        const Bitmap24 out = CnvToBmp(Path("v.png"), PicPng);
        EXPECT_EQ(out.Width(), l.image.w);
        EXPECT_EQ(out.Height(), l.image.h);
    }

    // CalcAve works on the picture set here and leaves its results in AveY and SigmaY, so the
    // order of these calls matters. A copy is handed over, and picture_ stays as it was.
    SetPicture(Bitmap24(picture_));
    CalcAve();
    char expected[128];
    // Seventeen significant digits tell any two different doubles apart, so equal text means the
    // renderer computed exactly the same values.
    std::snprintf(expected, sizeof expected, "AveY=%.17g\nSigmaY=%.17g\n", AveY, SigmaY);
    const CliRun r = Render({"--stats", "--repeat", "3", "pic.png", "v.gif"});
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QString::fromLatin1(expected))) << r.out.toStdString();
    // The third line, after the two lines of statistics.
    const QString timing = r.out.section(u'\n', 2, 2);
    ASSERT_TRUE(timing.startsWith(QStringLiteral("median_ms="))) << r.out.toStdString();
    bool ok = false;
    // Skips the ten characters of the label. A failed conversion returns 0.0 and would satisfy
    // this check, which is why ok is tested next.
    EXPECT_GE(timing.mid(10).toDouble(&ok), 0.0);
    EXPECT_TRUE(ok);

    const CliRun help = Render({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("spline16")));
}

namespace {

// A run with arguments as raw bytes (QProcess would take them as text) and
// stdout sent where asked; stderr comes back.
CliRun RenderBytes(const QString& dir, const std::vector<std::string>& args, const char* stdoutPath)
{
    const std::string err = (dir + "/stderr.txt").toStdString();
    // The entries point into the caller's strings, which outlive the call. The casts are there
    // because execv takes pointers to non-const characters, though it does not change them.
    std::vector<char*> argv{const_cast<char*>(PELMORA_RENDER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(dir);
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child makes only system calls on data prepared before the fork. It leaves through _exit,
    // so the test program's exit handlers and buffered output do not run a second time.
    if (pid == 0) {
        const int out = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 here and 127 after a failed execv lie outside the codes the tests expect, so a
        // renderer that never started cannot look like a refusal.
        if (out < 0 || e < 0 || chdir(cwd.constData()) != 0) _exit(126);
        dup2(out, 1);
        dup2(e, 2);
        // The timer survives execv, and its signal ends a process that does not handle it.
        alarm(60); // a run that blocks ends as a failure, not as a hung test
        execv(PELMORA_RENDER, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CliRun r;
    // A death by signal is moved above 1000, out of reach of any exit code: the timer's SIGALRM,
    // 14 on Linux, gives 1014.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    QFile f(QString::fromStdString(err));
    if (f.open(QIODevice::ReadOnly))
        r.errLines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Removed before returning, or the caller's comparison of folder listings would find an extra
    // file.
    QFile::remove(QString::fromStdString(err));
    return r;
}

} // namespace

// What a shell may hand over: file names that are not UTF-8, FIFOs, pipes and
// folders as the coefficient file or the output, and a stdout that cannot
// be written. Each is refused in one line, quickly, with nothing written or
// replaced under any name.
TEST_F(RenderCli, HostileNamesSpecialFilesAndStdout)
{
    const std::string d = dir_.path().toStdString() + "/";
    ASSERT_TRUE(QFile::copy(Path("pic.png"), QString::fromStdString(d) + QStringLiteral("pic\u3042.png")));
    {
        // Qt cannot name this file; written with the C library.
        std::FILE* c = std::fopen((d + "pic\xff.png").c_str(), "wb");
        // Fatal, since writing through a null stream would crash the test itself.
        ASSERT_NE(c, nullptr);
        const QByteArray png = Read("pic.png");
        std::fwrite(png.constData(), 1, static_cast<std::size_t>(png.size()), c);
        std::fclose(c);
    }
    ASSERT_EQ(mkfifo((d + "out.png").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((d + "coef.fifo").c_str(), 0644), 0);
    QDir(dir_.path()).mkdir("coef.dir");
    Write("coef.txt", "1\n");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0); // like <(printf '1\n'): a pipe behind /dev/fd
    // The bytes wait in the pipe's buffer. The write end stays open during the runs, so a renderer
    // that read to the end of this pipe would block until its timer fires.
    ASSERT_EQ(write(pipeFds[1], "1\n", 2), 2);
    // Descriptors from pipe() stay open across fork and execv, so this number names the same pipe
    // inside the renderer.
    const std::string pipePath = "/dev/fd/" + std::to_string(pipeFds[0]);

    const std::string user[] = {"--zoom", "user", "--user-coef"};
    // Opening /dev/full succeeds but every write to it fails, so the last three cases require the
    // renderer to notice errors on its own output. In the two that name new.png, that file must
    // not be left behind either.
    const struct {
        std::vector<std::string> args;
        const char* stdoutPath;
        const char* says;
    } cases[] = {
        {{"pic\xff.png", "new.png"}, "/dev/null", "UTF-8"},
        {{"pic.png", "new\xff\xfe.png"}, "/dev/null", "UTF-8"},
        {{"pic.png", "out.png"}, "/dev/null", "通常のファイルではありません"},
        {{user[0], user[1], user[2], "coef.fifo", "pic.png", "new.png"}, "/dev/null", "coef.fifoがありません。"},
        {{user[0], user[1], user[2], "coef.dir", "pic.png", "new.png"}, "/dev/null", "coef.dirがありません。"},
        {{user[0], user[1], user[2], pipePath, "pic.png", "new.png"}, "/dev/null", "がありません。"},
        {{"--stats", "pic.png", "new.png"}, "/dev/full", "標準出力"},
        {{"--repeat", "2", "pic.png", "new.png"}, "/dev/full", "標準出力"},
        {{"--help"}, "/dev/full", "標準出力"},
    };
    // Taken after all the special files exist, so only what the renderer adds or removes can make
    // a difference.
    const QStringList before = Entries();
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace + "> " + c.stdoutPath);
        const CliRun r = RenderBytes(dir_.path(), c.args, c.stdoutPath);
        EXPECT_EQ(r.code, 1);
        ExpectOneMessage(r);
        EXPECT_TRUE(r.errLines.join(u'\n').contains(QString::fromUtf8(c.says))) << r.errLines.join(u'\n').toStdString();
        EXPECT_EQ(Entries(), before);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    struct stat st {};
    // The folder listing leaves FIFOs out, so this one is looked at directly. lstat does not
    // follow links, so a link put in its place would be noticed.
    ASSERT_EQ(lstat((d + "out.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A name that is UTF-8 opens and is written exactly as given; a regular
    // coefficient file is read.
    const std::string out = "view\xe3\x81\x82.png";
    const CliRun ok = RenderBytes(dir_.path(), {user[0], user[1], user[2], "coef.txt", "pic\xe3\x81\x82.png", out}, "/dev/null");
    ASSERT_EQ(ok.code, 0) << ok.errLines.join(u'\n').toStdString();
    // Asks the system for the raw byte name, with no conversion by Qt that could hide a changed
    // spelling.
    EXPECT_EQ(access((d + out).c_str(), F_OK), 0);
}

// A frame is rendered by the same passes as a still, with the brightness
// unit of frame 0; a frame the picture does not have is refused.
TEST_F(RenderCli, FramesOfAPictureThatMoves)
{
    const QString source = QStringLiteral(PELMORA_TESTDATA "/gif/valid/animated_transparent_restoreprev_loop.gif");
    ASSERT_TRUE(QFile::copy(source, Path("anim.gif")));
    const auto animation = OpenAnimation(QFile::encodeName(source), PicGif);
    ViewSettings settings;
    settings.ratio = 150;
    settings.CoefY = 0.5;
    double ave = 0;
    // Frame 0 supplies SigmaY for all the frames compared below; taking it from each frame in turn
    // would shift the brightness unit. The average is not used further.
    CalcAveOf(animation->Frame(0).picture, ave, settings.SigmaY);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const CliRun r = Render({"--frame", QString::number(k), "--view", "70x50", "--ratio", "150", "--brightness", "0.5",
                                 "anim.gif", "frame.bmp"});
        ASSERT_EQ(r.code, 0) << r.errLines.join(u'\n').toStdString();
        Bitmap24 want;
        // The settings match the command line above: ratio 150, brightness 0.5 and a view of 70 x
        // 50.
        RenderView(animation->Frame(k).picture, 70, 50, settings, want);
        EXPECT_EQ(CnvToBmp(Path("frame.bmp"), PicBmp), want);
    }
    // Frame 0 is what opening the file shows.
    ASSERT_EQ(Render({"--frame", "0", "pic.png", "f0.png"}).code, 0);
    ASSERT_EQ(Render({"pic.png", "still.png"}).code, 0);
    EXPECT_EQ(Read("f0.png"), Read("still.png"));

    const QStringList before = Entries();
    // Frame 4 is one past the last of 0 to 3, and a still picture has frame 0 alone, so 1 is
    // already too far for pic.png.
    for (const QStringList& args : {QStringList{"--frame", "4", "anim.gif", "keep.png"},
                                    QStringList{"--frame", "1", "pic.png", "keep.png"},
                                    QStringList{"--frame", "-1", "anim.gif", "keep.png"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliRun r = Render(args);
        EXPECT_EQ(r.code, 1);
        ExpectOneMessage(r);
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(Read("keep.png"), kept_);
    }
    EXPECT_TRUE(Render({"--frame", "4", "anim.gif", "keep.png"}).errLines.value(0).contains(QStringLiteral("フレーム4はありません")));
}

// The test defined after this function runs too: TEST_F registers it during static initialisation,
// before main begins.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come after the application object. With a decimal comma in force, the text that
    // snprintf builds for the statistics test would not match the renderer's.
    std::setlocale(LC_NUMERIC, "C"); // the application object took the user's; the renderer prints in C
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// --info: the facts of a camera's JPEG line by line, a bare PNG without any
// camera line, and the usual refusals.
TEST_F(RenderCli, InfoPrintsTheFacts)
{
    const QByteArray jpeg = MakeJpeg(MakeExif({}), true);
    Write("camera.jpg", jpeg);
    // Only the header is read: a file is refused when that is cut short.
    Write("head.jpg", jpeg.left(30));
    CliRun r = Render({"--info", "camera.jpg"});
    ASSERT_EQ(r.code, 0) << r.errLines.join(u'\n').toStdString();
    EXPECT_TRUE(r.errLines.isEmpty());
    // The output is compared as a whole, so an extra, missing or reordered line fails.
    EXPECT_EQ(r.out, QStringLiteral("file: camera.jpg\n"
                                    "format: JPEG\n"
                                    "size: 16x8\n"
                                    "bytes: %1\n"
                                    "depth: 8\n"
                                    "colour: sRGB built-in\n"
                                    "taken: 2024-05-01 12:34:56\n"
                                    "camera: PELMORA AMBER 1\n"
                                    "lens: 50mm F1.8\n"
                                    "exposure: 1/250 s\n"
                                    "aperture: f/2.8\n"
                                    "iso: 200\n"
                                    "focal: 50 mm\n"
                                    "gps: 35.681200, 139.767156\n")
                         .arg(jpeg.size()));

    r = Render({"--info", "pic.png"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("file: pic.png\nformat: PNG\nsize: 23x17\nbytes: %1\ndepth: 8\ncolour: sRGB built-in\n")
                         .arg(Read("pic.png").size()));

    // The exit codes divide as for rendering: 2 for the wrong number of names, 1 for a file that
    // is refused. The FIFO shows that this mode must not wait on a special file either.
    const struct {
        QStringList args;
        int code;
    } refused[] = {
        {{"--info"}, 2},
        {{"--info", "pic.png", "other.png"}, 2},
        {{"--info", "missing.png"}, 1},
        {{"--info", "pic.jpeg"}, 1},
        {{"--info", "fake.png"}, 1},
        {{"--info", "fifo.png"}, 1},
        {{"--info", "head.jpg"}, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        r = Render(c.args);
        EXPECT_EQ(r.code, c.code);
        ExpectOneMessage(r);
        EXPECT_TRUE(r.out.isEmpty());
    }
}
