// The io layer against hostile files: every one is refused with a message
// that names it, and the caller's bitmap is untouched. Also the limits at
// their edges, cut and damaged pictures of every type, and the inputs that
// the fuzz targets once failed on.
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ClipboardInput.h"
#include "Formats.h"
#include "HostileFiles.h"
#include "PictureIO.h"
#include "RegularFile.h"
#include "UserCoefFile.h"

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The outcome of opening: "" when refused as it must be, else what happened.
std::string Refusal(const QString& path, const char* says)
{
    Bitmap24 out = Pattern(3, 2);
    const Bitmap24 before = out;
    try {
        out = CnvToBmp(path, OpenPictureType(path));
        return "opened as " + std::to_string(out.Width()) + "x" + std::to_string(out.Height());
    } catch (const PictureError& e) {
        const std::string what = e.what();
        if (what.find(QFileInfo(path).fileName().toStdString()) == std::string::npos)
            return "message without the file name: " + what;
        if (says && what.find(says) == std::string::npos) return "message: " + what;
    }
    if (!(out == before)) return "output changed";
    return {};
}

} // namespace

TEST(HostileOpen, RefusedWithAMessageAndNothingChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const HostileFile& f : HostileFiles()) {
        SCOPED_TRACE(f.name.toStdString());
        const QString path = dir.filePath(f.name);
        Write(path, f.bytes);
        EXPECT_EQ(Refusal(path, f.says), "");
        // From memory the same.
        EXPECT_THROW(DecodePictureData(f.bytes, OpenPictureType(f.name)), PictureError);
    }
}

// The largest side is accepted, one more pixel is not; the pixel count is
// checked from the header, before anything the size of the picture exists.
TEST(HostileOpen, LimitsAtTheirEdges)
{
    const Bitmap24 wide = DecodePictureData(PngOfSize(MaxPictureSide, 2, QByteArray(2 * (MaxPictureSide + 1), '\0')), PicPng);
    EXPECT_EQ(wide.Width(), MaxPictureSide);
    EXPECT_EQ(wide.Height(), 2);
    for (const auto& [w, h] : {std::pair{MaxPictureSide + 1, 1}, {1, MaxPictureSide + 1}, {20000, 10001}, {14143, 14142}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_GT(std::int64_t{w} * h > MaxPicturePixels || w > MaxPictureSide || h > MaxPictureSide, 0);
        try {
            DecodePictureData(PngOfSize(w, h), PicPng);
            ADD_FAILURE() << "opened";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(TooLargeText), std::string::npos) << e.what();
        }
    }
}

// Inputs that the fuzz targets failed on once, kept in
// fuzz/regressions/TARGET/, replayed through the same entry points: opening a
// file of that type, reading a coefficient file, taking clipboard contents.
TEST(HostileOpen, FuzzRegressions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int replayed = 0;
    const QDir root(QStringLiteral(PELMORA_FUZZ_REGRESSIONS));
    for (const QString& target : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& input : QDir(root.filePath(target)).entryInfoList(QDir::Files)) {
            const QString file = input.filePath();
            SCOPED_TRACE(file.toStdString());
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            ++replayed;
            if (target == "usercoef") {
                double coef[1000];
                EXPECT_TRUE(ReadUserCoefFrom(file.toStdString(), coef));
            } else if (target == "clipboard") {
                QMimeData mime;
                clipinput::Fill(mime, reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
                try {
                    EXPECT_FALSE(BitmapFromMimeData(mime).Empty());
                } catch (const PictureError&) {
                }
            } else {
                const QString path = dir.filePath("input." + target);
                ASSERT_NE(OpenPictureType(path), PicNone) << "no such target";
                Write(path, bytes);
                try {
                    EXPECT_FALSE(CnvToBmp(path, OpenPictureType(path)).Empty());
                } catch (const PictureError& e) {
                    EXPECT_STRNE(e.what(), "");
                }
            }
        }
    }
    std::printf("%d kept fuzz inputs replayed\n", replayed);
    EXPECT_GT(replayed, 0);
}

// The coefficient file as the programs open it: a regular file only. A FIFO
// must not block (the test would hang), a directory must not read as an
// empty table; the table stays as it was and the file counts as missing.
TEST(HostileOpen, CoefficientFileIsARegularFileOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString() + "/";
    Write(dir.filePath("coef.txt"), "0.5 0.25\n");
    ASSERT_EQ(mkfifo((d + "coef.fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("coef.fifo", (d + "to-fifo.txt").c_str()), 0);
    ASSERT_EQ(symlink("coef.txt", (d + "to-file.txt").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (d + "coef.sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

    std::FILE* (*const saved)(const char*) = OpenUserCoefFile;
    OpenUserCoefFile = OpenRegularFile;
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {d + "coef.txt", true},   {d + "to-file.txt", true}, {d + "coef.fifo", false}, {d + "to-fifo.txt", false},
        {d + "coef.sock", false}, {d, false},                {d + "missing.txt", false}, {"/dev/null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        double coef[1000];
        coef[0] = coef[1] = coef[2] = 9;
        EXPECT_EQ(ReadUserCoefFrom(c.path, coef), c.opens);
        EXPECT_EQ(coef[0], c.opens ? 0.5 : 9);
        EXPECT_EQ(coef[1], c.opens ? 0.25 : 9);
        EXPECT_EQ(coef[2], c.opens ? 0 : 9);
    }
    OpenUserCoefFile = saved;
    close(sock);
}
