// Decoding every pixel layout to 24 bits, encoding views in the five formats,
// atomic saving, the limits and the clipboard data.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

#include "Formats.h"
#include "PictureIO.h"
#include "Reason.h"
#include "TestSupport.h"

namespace {

// Both sizes are odd, so rows do not end on a byte or a 4-byte boundary: 29 pixels take 87 bytes
// at 24 bits, and leave 3 unused bits in a 1-bit row.
constexpr int W = 29;
constexpr int H = 17;

QImage Palette(int colours, bool alpha)
{
    QImage img(W, H, QImage::Format_Indexed8);
    QList<QRgb> table;
    // With alpha, the entries run from fully transparent at 0 to opaque at the last one. The
    // division needs at least two colours.
    for (int i = 0; i < colours; ++i)
        table.append(qRgba(i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256, alpha ? (i * 255) / (colours - 1) : 255));
    img.setColorTable(table);
    // The sum reaches at most 28 * 3 + 16 * 5 = 164, so larger tables have entries that no pixel
    // uses.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, (x * 3 + y * 5) % colours);
    return img;
}

QImage Mono()
{
    QImage img(W, H, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.setPixel(x, y, (x + y) % 3 == 0);
    return img;
}

// Every channel and alpha vary, in steps that exercise rounding.
QImage Filled(QImage::Format format)
{
    QImage img(W, H, format);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Red and green climb without wrapping, red up to 28 * 2251 + 16 * 7 = 63140. Blue and
            // alpha wrap at 65536, giving abrupt jumps as well. Pixel (0, 0) is fully opaque.
            QColor c = QColor::fromRgba64(static_cast<quint16>(x * 2251 + y * 7), static_cast<quint16>(y * 3851 + 11),
                                          static_cast<quint16>((x * y * 977) % 65536),
                                          static_cast<quint16>(65535 - (x * 2113 + y * 1009) % 65536));
            img.setPixelColor(x, y, c);
        }
    return img;
}

QImage FromBitmap(const Bitmap24& b) { return ImageFromBitmap(b); }

QString WriteFixture(const QTemporaryDir& dir, const QImage& img, const char* format, const QString& name)
{
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    // This is EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failed write the path is still returned.
    EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with the old contents fails if the
// file has gone.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here leaves this helper, not the test that called it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::string Utf8(const QString& s) { return s.toStdString(); }

// Two colours meeting at a sharp vertical edge at an odd column.
Bitmap24 ColourEdge(int w, int h)
{
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // For a width of 33 the left colour fills columns 0 to 16. Columns 16 and 17 would
            // share a colour sample if chroma were halved, so the edge would smear and exceed the
            // tolerance.
            const bool left = x < w / 2 + 1;
            p[0] = left ? 0 : 255;  // blue
            p[1] = left ? 40 : 30;  // green
            p[2] = left ? 255 : 0;  // red
        }
    }
    return b;
}

// Replaces the gradient's pixels with at most the given number of colours, which must be 1 to 256.
// k goes into the first byte whole, so different values of k stay different colours, while k * 3
// wraps above 85.
Bitmap24 FewColours(int w, int h, int colours)
{
    Bitmap24 g = Gradient(w, h);
    for (std::size_t i = 0; i < g.ByteSize(); i += 3) {
        const int k = static_cast<int>((i / 3) * 7919 % static_cast<std::size_t>(colours));
        g.Bits()[i] = static_cast<unsigned char>(k);
        g.Bits()[i + 1] = static_cast<unsigned char>(255 - k);
        g.Bits()[i + 2] = static_cast<unsigned char>(k * 3);
    }
    return g;
}

std::vector<QString> Entries(const QString& dir)
{
    std::vector<QString> names;
    // Hidden entries are listed too, so that a leftover temporary file with a dot name does not go
    // unnoticed.
    for (const QString& n : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) names.push_back(n);
    return names;
}

} // namespace

// Palette, bilevel, grey, 16-bit and alpha layouts all arrive as 24 bits, alpha
// composited over white, through the file codecs and straight from a QImage.
TEST(Decode, EveryLayoutBecomes24Bit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // tolerance is the largest difference allowed in a channel. The 16-bit and premultiplied
    // layouts may be off by 1 from rounding, grey JPEG by 3 because it is lossy, and the others
    // must match exactly.
    const struct {
        const char* name;
        std::function<QImage()> make;
        const char* writer; // nullptr: converted straight from the QImage
        int type;
        int tolerance;
    } cases[] = {
        {"16-colour BMP", [] { return Palette(16, false); }, "bmp", PicBmp, 0},
        {"256-colour BMP", [] { return Palette(256, false); }, "bmp", PicBmp, 0},
        {"1-bit BMP", Mono, "bmp", PicBmp, 0},
        {"24-bit BMP", [] { return FromBitmap(Gradient(W, H)); }, "bmp", PicBmp, 0},
        {"palette PNG", [] { return Palette(16, false); }, "png", PicPng, 0},
        {"palette PNG with alpha", [] { return Palette(200, true); }, "png", PicPng, 0},
        {"1-bit PNG", Mono, "png", PicPng, 0},
        {"grey PNG", [] { return Filled(QImage::Format_Grayscale8); }, "png", PicPng, 0},
        {"16-bit grey PNG", [] { return Filled(QImage::Format_Grayscale16); }, "png", PicPng, 1},
        {"RGBA PNG", [] { return Filled(QImage::Format_ARGB32); }, "png", PicPng, 0},
        {"16-bit RGBA PNG", [] { return Filled(QImage::Format_RGBA64); }, "png", PicPng, 1},
        {"palette TIFF", [] { return Palette(16, false); }, "tiff", PicTif, 0},
        {"1-bit TIFF", Mono, "tiff", PicTif, 0},
        {"grey TIFF", [] { return Filled(QImage::Format_Grayscale8); }, "tiff", PicTif, 0},
        {"16-bit grey TIFF", [] { return Filled(QImage::Format_Grayscale16); }, "tiff", PicTif, 1},
        {"RGBA TIFF", [] { return Filled(QImage::Format_ARGB32); }, "tiff", PicTif, 0},
        {"16-bit RGBA TIFF", [] { return Filled(QImage::Format_RGBA64); }, "tiff", PicTif, 1},
        {"grey JPEG", [] { return Filled(QImage::Format_Grayscale8); }, "jpeg", PicJpg, 3},
        {"premultiplied", [] { return Filled(QImage::Format_ARGB32_Premultiplied); }, nullptr, 0, 1},
        {"RGB565", [] { return Filled(QImage::Format_RGB16); }, nullptr, 0, 0},
        {"RGBA8888", [] { return Filled(QImage::Format_RGBA8888); }, nullptr, 0, 0},
        {"A2RGB30", [] { return Filled(QImage::Format_A2RGB30_Premultiplied); }, nullptr, 0, 1},
        {"RGBA64 premultiplied", [] { return Filled(QImage::Format_RGBA64_Premultiplied); }, nullptr, 0, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.make();
        ASSERT_FALSE(image.isNull());
        Bitmap24 got;
        if (c.writer) {
            // The suffix says nothing about the format, so decoding has to rely on the type passed
            // in. n moves on here, which is why the reference below is read from n - 1.
            const QString path = WriteFixture(dir, image, c.writer, QStringLiteral("f%1.x").arg(n++));
            ASSERT_NO_THROW(got = CnvToBmp(path, c.type));
        } else {
            got = BitmapFromImage(image);
        }
        // The file codecs may store fewer bits than the fixture (JPEG, 8-bit palettes):
        // compare with what Qt reads back where a writer was used.
        const QImage reference = c.writer ? ReadReference(dir.filePath(QStringLiteral("f%1.x").arg(n - 1))) : image;
        // The size needs its own checks, because MaxDiff's -1 for differing sizes would pass the
        // comparison with the tolerance.
        EXPECT_EQ(got.Width(), W);
        EXPECT_EQ(got.Height(), H);
        EXPECT_LE(MaxDiff(got, ExpectedOverWhite(reference)), c.tolerance);
    }
}

TEST(Decode, Refusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = WriteFixture(dir, FromBitmap(Gradient(W, H)), "png", "real.png");
    QFile::copy(png, dir.filePath("fake.bmp"));
    WriteAll(dir.filePath("empty.png"), {});
    QDir(dir.path()).mkdir("folder.png");
    // A 24-bit BMP header with the given size and no pixels.
    auto bmpHeader = [](qint32 w, qint32 h) {
        // 54 bytes are the 14 of the file header and the 40 of the info header.
        QByteArray b(54, '\0');
        // BMP numbers are little-endian, so the lowest byte goes first.
        auto put32 = [&b](int at, qint32 v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        };
        b[0] = 'B';
        b[1] = 'M';
        // In order: file size, offset of the pixels, size of the info header, width and height.
        // Bytes 26 and 28 then hold the number of planes and the bits per pixel.
        put32(2, 54);
        put32(10, 54);
        put32(14, 40);
        put32(18, w);
        put32(22, h);
        b[26] = 1;
        b[28] = 24;
        return b;
    };
    // These two are too large in different ways: 70000x1 has one very long side but few pixels,
    // while 15000x15000 has shorter sides and 225 million pixels. Neither file has pixel data, so
    // the size in the message must come from the header.
    WriteAll(dir.filePath("wide.bmp"), bmpHeader(70000, 1));
    WriteAll(dir.filePath("huge.bmp"), bmpHeader(15000, 15000));
    WriteAll(dir.filePath("zero.bmp"), bmpHeader(0, 10));

    const struct {
        const char* name;
        int type;
        const char* says; // part of the message
    } cases[] = {
        {"missing.png", PicPng, "ファイルを開けません"},
        {"folder.png", PicPng, "folder.png"},
        {"fake.bmp", PicBmp, "画像を読み込めません"}, // PNG data under a BMP name
        {"empty.png", PicPng, "画像を読み込めません"},
        {"wide.bmp", PicBmp, "画像が大きすぎます (70000x1)"},
        {"huge.bmp", PicBmp, "画像が大きすぎます (15000x15000)"},
        {"zero.bmp", PicBmp, "zero.bmp"},
        {"real.png", PicNone, "入力画像が開ける種類 (.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        try {
            CnvToBmp(path, c.type);
            ADD_FAILURE() << "decoded";
        } catch (const PictureError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            // The refusal of an unsupported type is about the type, so the path is not required in
            // it.
            if (c.type != PicNone) {
                EXPECT_NE(what.find(Utf8(path)), std::string::npos) << what;
            }
        }
    }
}

// A text file or a cut-short picture under each type's name: the message is
// Japanese through and through, whatever its library said.
TEST(Decode, MessagesInJapaneseOnly)
{
    const QByteArray text = "hello, this is a text file and not a picture at all\n";
    // Two Latin letters in a row count as a foreign word. The data comes from memory, so no file
    // name can bring such letters in.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    for (int type : {PicBmp, PicJpg, PicTif, PicGif, PicPng}) {
        const QByteArray whole = EncodePicture(Gradient(W, H), type);
        // Three kinds of damage: something else entirely, a valid header whose pixels stop
        // halfway, and a start so short that it ends inside a BMP's 54 bytes of headers.
        for (const QByteArray& data : {text, whole.left(whole.size() / 2), whole.left(40)}) {
            try {
                DecodePictureData(data, type);
                ADD_FAILURE() << type << " " << data.size() << " decoded";
            } catch (const PictureError& e) {
                const QString what = QString::fromUtf8(e.what());
                EXPECT_TRUE(what.startsWith(QStringLiteral("画像"))) << e.what();
                EXPECT_FALSE(english.match(what).hasMatch()) << type << " " << data.size() << ": " << e.what();
            }
        }
    }
}

TEST(Decode, ReasonsFromLibraryWords)
{
    // Known library phrases are translated, and unknown English is dropped instead of shown. Text
    // that is already Japanese, or just numbers and signs, passes unchanged. "Not a directory" and
    // "Not a JPEG file" begin alike, so the more specific phrase has to be tried first.
    const struct {
        const char* detail;
        const char* reason; // empty: left out
    } cases[] = {
        {"Not a JPEG file: starts with 0x68 0x65", "ファイルの中身がこの形式の画像ではありません。"},
        {"Not a directory", "パスの途中にフォルダーでないものがあります。"}, // the system's, before the words
        {"No such file or directory", "ファイルがありません。"},
        {"Premature end of JPEG file\n", "画像のデータが途中で切れています。"},
        {"IHDR: CRC error", "画像のデータが壊れています (チェックサムが合いません)。"},
        {"Insufficient memory (case 4)", "メモリが足りません。"},
        {"Sorry, requested compression method is not configured", "この種類の画像には対応していません。"},
        {"Bogus marker length", "画像のデータが壊れています。"},
        {"ファイルが空です。", "ファイルが空です。"},
        {"1000x2000 → 10x20", "1000x2000 → 10x20"},
        {"quux frobnicated", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReasonForUser(QString::fromUtf8(c.detail)), QString::fromUtf8(c.reason)) << c.detail;
}

// BMP, PNG and TIFF are lossless; GIF too up to 256 colours; JPEG keeps sharp colour edges.
TEST(Encode, RoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Seven cases share five file names, so the second GIF and the second JPEG overwrite the
    // first. FewColours stays within a GIF's 256 colours, which makes an exact match possible.
    const struct {
        const char* name;
        Bitmap24 view;
        int maxDiff;
    } cases[] = {
        {"view.bmp", Gradient(61, 37), 0},
        {"view.png", Gradient(61, 37), 0},
        {"view.tif", Gradient(61, 37), 0},
        {"view.gif", FewColours(61, 37, 256), 0},
        {"view.gif", FewColours(3, 2, 2), 0},
        {"view.jpg", ColourEdge(33, 16), 6},
        {"view.jpg", Bitmap24(1, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        const int type = SavePictureType(path);
        ASSERT_NO_THROW(SavePicture(c.view, path, type));
        const Bitmap24 back = CnvToBmp(path, type);
        // Checked apart from the pixels, since a size mismatch gives -1 and would pass the limit
        // below.
        EXPECT_EQ(back.Width(), c.view.Width());
        EXPECT_EQ(back.Height(), c.view.Height());
        EXPECT_LE(MaxDiff(back, c.view), c.maxDiff);
    }
    EXPECT_EQ(Entries(dir.path()).size(), 5u); // saving over a name replaces the file
}

TEST(Encode, FileLayouts)
{
    // BMP: 24 bits a pixel, uncompressed.
    const QByteArray bmp = EncodePicture(Gradient(5, 3), PicBmp);
    // The checks below index into the header, so a shorter result must end the test here.
    ASSERT_GE(bmp.size(), 54);
    EXPECT_EQ(bmp[28], 24);
    // Bytes 30 to 33 hold the compression method, and 0 means plain pixels.
    EXPECT_EQ(bmp.mid(30, 4), QByteArray(4, '\0'));

    // JPEG: every component sampled at full resolution (1x1), quality 100 (all quantizers 1).
    const QByteArray jpg = EncodePicture(Gradient(40, 24), PicJpg);
    bool sawFrame = false;
    int tables = 0;
    // Walks the segments from just after the two-byte start marker. A segment is 0xff, the marker,
    // then a big-endian length that counts itself but not the marker, hence the step of 2 + len.
    for (int i = 2; i + 4 <= jpg.size() && jpg[i] == char(0xff);) {
        const auto marker = static_cast<unsigned char>(jpg[i + 1]);
        const int len = (static_cast<unsigned char>(jpg[i + 2]) << 8) | static_cast<unsigned char>(jpg[i + 3]);
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            // The component count follows 2 bytes of marker, 2 of length, 1 of precision and 4 of
            // height and width, so it is at 9. Three bytes per component come next, with the
            // sampling factors in the middle one: 0x11 is 1x1.
            const int comps = static_cast<unsigned char>(jpg[i + 9]);
            EXPECT_EQ(comps, 3);
            for (int k = 0; k < comps; ++k) EXPECT_EQ(static_cast<unsigned char>(jpg[i + 11 + 3 * k]), 0x11) << k;
            sawFrame = true;
        }
        if (marker == 0xdb) {
            // Byte i + 4 holds the table's number and precision, so the quantizers start at i + 5.
            // The loop reads the segment as one table of 8-bit values.
            for (int k = i + 5; k < i + 2 + len; ++k) EXPECT_EQ(jpg[k], 1);
            ++tables;
        }
        // Compressed data follows the scan header without lengths, so the walk cannot go further.
        if (marker == 0xda) break;
        i += 2 + len;
    }
    // These two make sure the walk really met a frame header and a table; otherwise the checks
    // inside the loop might not have run.
    EXPECT_TRUE(sawFrame);
    EXPECT_GT(tables, 0);

    // GIF with more than 256 colours: quantized, still close.
    const Bitmap24 many = Gradient(64, 48);
    QBuffer buffer;
    buffer.setData(EncodePicture(many, PicGif));
    QImageReader reader(&buffer, "gif");
    const QImage gif = reader.read();
    ASSERT_FALSE(gif.isNull());
    const Bitmap24 back = BitmapFromImage(gif);
    double sum = 0;
    // Averages over the channels instead of taking the worst one, because quantizing may move a
    // single pixel far while the picture as a whole stays close.
    for (std::size_t i = 0; i < back.ByteSize(); ++i) sum += std::abs(back.Bits()[i] - many.Bits()[i]);
    EXPECT_LT(sum / back.ByteSize(), 8.0);
}

// The BMP writer is our own (it never holds a second copy of the view): its
// files must be laid out byte for byte as the standard writer lays them out,
// padding of odd widths included, and be exactly 54 + stride x height long.
TEST(Encode, BmpLaidOutAsTheStandardWriterDoes)
{
    // The widths cover each possible row padding: 4 needs none, 1, 5 and 33 need one byte, 2 needs
    // two and 3 needs three.
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(3, 2), QSize(5, 7), QSize(4, 4), QSize(33, 17)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const Bitmap24 view = Gradient(size.width(), size.height());
        const QByteArray ours = EncodePicture(view, PicBmp);
        QImage image = ImageFromBitmap(view);
        // The BMP header also stores the resolution, so Qt's image must be given the value our
        // writer uses or the files would differ there.
        image.setDotsPerMeterX(3937);
        image.setDotsPerMeterY(3937);
        QByteArray theirs;
        QBuffer buffer(&theirs);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(image));
        EXPECT_EQ(ours, theirs);
        // Rows are rounded up to 4 bytes: at 5x7 a row of 15 takes 16, so the file has 54 + 16 * 7
        // = 166 bytes.
        EXPECT_EQ(ours.size(), 54 + (size.width() * 3 + 3) / 4 * 4 * size.height());
    }
}

// A failed save throws a message naming the file, leaves what was there and
// leaves no temporary file behind.
TEST(Encode, FailedSaveKeepsExistingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder under the target's name makes the final replacement impossible.
    QDir(dir.path()).mkdir("folder.png");
    const QByteArray old("previous contents");
    for (const char* name : {"old.gif", "old.jpg", "old.png", "old.bmp"}) WriteAll(dir.filePath(name), old);
    const std::vector<QString> before = Entries(dir.path());

    // The saves fail for different reasons: a folder that does not exist, a folder in the way, a
    // width one past the format's or library's limit (65535 for GIF, 65500 for libjpeg), an empty
    // view, and a type that cannot be saved.
    const struct {
        const char* name;
        Bitmap24 view;
        int type;
        const char* says;
    } cases[] = {
        {"missing/view.png", Gradient(4, 4), PicPng, "画像を保存できません"},
        {"folder.png", Gradient(4, 4), PicPng, "画像を保存できません"},
        {"old.gif", Bitmap24(65536, 1), PicGif, "GIF"},  // too wide for the format
        {"old.jpg", Bitmap24(65501, 1), PicJpg, "JPEG"},
        {"old.png", Bitmap24(), PicPng, "保存する画像がありません。"},
        {"old.bmp", Gradient(4, 4), PicNone, "保存画像が保存できる種類 (.bmp .jpg .tif .gif .png) ではありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        try {
            SavePicture(c.view, path, c.type);
            ADD_FAILURE() << "saved";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // Compared after each case, so a leftover temporary file is pinned to the save that made
        // it.
        EXPECT_EQ(Entries(dir.path()), before);
    }
    for (const char* name : {"old.gif", "old.jpg", "old.png", "old.bmp"}) EXPECT_EQ(ReadAll(dir.filePath(name)), old) << name;
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.png")).isDir());
}

TEST(Clipboard, FirstReadablePictureInTheDataOrder)
{
    const Bitmap24 picture = Gradient(W, H);
    const QImage image = ImageFromBitmap(picture);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    // Encodes with Qt's writer, so the clipboard data does not depend on our own encoder.
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, format);
        return bytes;
    };
    const Bitmap24 other = Gradient(7, 5);

    {
        QMimeData md;
        md.setImageData(image);
        EXPECT_EQ(BitmapFromMimeData(md), picture);
    }
    {
        QMimeData md;
        md.setData("image/png", encoded("png"));
        EXPECT_EQ(BitmapFromMimeData(md), picture);
    }
    {
        QMimeData md; // a damaged first entry gives way to the next picture
        md.setData("image/png", "not a picture");
        md.setData("image/bmp", EncodePicture(other, PicBmp));
        EXPECT_EQ(BitmapFromMimeData(md), other);
    }
    {
        QMimeData md;
        md.setText("hello");
        try {
            BitmapFromMimeData(md);
            ADD_FAILURE() << "text became a picture";
        } catch (const PictureError& e) {
            EXPECT_STREQ(e.what(), "クリップボードに画像がありません。");
        }
    }
    {
        QMimeData md;
        md.setData("image/png", "not a picture");
        try {
            BitmapFromMimeData(md);
            ADD_FAILURE() << "decoded";
        } catch (const PictureError& e) {
            // When an entry was there but could not be decoded, the message names its format
            // instead of saying that the clipboard holds no picture.
            EXPECT_NE(std::string(e.what()).find("image/png"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(ImageFromBitmap(Bitmap24()).isNull());

    // Another program's data: only its encoded pictures count, never the
    // image Qt would decode from them without our checks.
    EXPECT_EQ(OriginOf(QMimeData()), ClipboardOrigin::ThisProcess);
    const QByteArray bmp = EncodePicture(picture, PicBmp);
    {
        QMimeData md;
        // Keeps the headers and part of the rows. The full picture is offered beside it as Qt's
        // image, so the result shows which of the two was used.
        md.setData("image/bmp", bmp.left(bmp.size() * 6 / 10));
        md.setImageData(image);
        // For our own data Qt's image is accepted, and the cut BMP does no harm.
        EXPECT_EQ(BitmapFromMimeData(md, nullptr, ClipboardOrigin::ThisProcess), picture);
        try {
            BitmapFromMimeData(md, nullptr, ClipboardOrigin::OtherProgram);
            ADD_FAILURE() << "a picture cut short was taken";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find("途中で切れています"), std::string::npos) << e.what();
        }
    }
    {
        // With Qt's image alone, another program's clipboard counts as having no picture.
        QMimeData md;
        md.setImageData(image);
        try {
            BitmapFromMimeData(md, nullptr, ClipboardOrigin::OtherProgram);
            ADD_FAILURE() << "Qt's image of another program's data was taken";
        } catch (const PictureError& e) {
            EXPECT_STREQ(e.what(), NoClipboardPictureMessage);
        }
    }
}

// Progress that lets the first `allowed` steps pass and then asks to stop.
class StopAfter : public Progress {
public:
    explicit StopAfter(int allowed) : allowed_(allowed) {}
    // The count goes up on the refusing call as well: with 2 allowed the answers are yes, yes, no,
    // and steps_ ends at 3.
    bool Step(std::int64_t, std::int64_t) override { return steps_++ < allowed_; }
    int steps_ = 0;

private:
    int allowed_;
};

// A save cancelled between rows of a tall view throws PictureCancelled and
// leaves the earlier file and nothing else; one let through is whole and
// read by Qt's own readers as the view.
TEST(Encode, CancelBetweenRowsKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray old("previous contents");
    // 300 rows give room for several progress steps, and 200 colours let the GIF come back
    // exactly.
    const Bitmap24 view = FewColours(40, 300, 200);
    for (const char* name : {"old.png", "old.tif", "old.gif", "old.bmp", "old.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        WriteAll(path, old);
        const std::vector<QString> before = Entries(dir.path());
        StopAfter stop(2);
        EXPECT_THROW(SavePicture(view, path, SavePictureType(path), &stop), PictureCancelled);
        // Exactly 3 also shows that the encoder stops asking once it has been refused.
        EXPECT_EQ(stop.steps_, 3); // asked between rows, not only before and after
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Entries(dir.path()), before);

        // A limit that a picture of this size cannot reach, so the save runs to its end over the
        // same old file.
        StopAfter never(1 << 30);
        ASSERT_NO_THROW(SavePicture(view, path, SavePictureType(path), &never));
        const QImage read(path);
        ASSERT_FALSE(read.isNull());
        // JPEG may differ by 6 in a channel, while the other four formats must return the view
        // exactly.
        EXPECT_LE(MaxDiff(BitmapFromImage(read), view), QByteArray(name).endsWith(".jpg") ? 6 : 0);
    }
}
