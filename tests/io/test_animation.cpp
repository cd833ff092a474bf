// The frame reader: each frame as the canvas shows it, against the suites'
// reference frames and against fixtures written by the libraries' encoders;
// the first frame is the still picture to the byte.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <zlib.h>
#include <string>

#include "AnimFixtures.h"
#include "Animation.h"
#include "Formats.h"
#include "PictureIO.h"
#include "TestSupport.h"

namespace {

QString Data(const std::string& rel) { return QStringLiteral(PELMORA_TESTDATA "/") + QString::fromStdString(rel); }

// An empty string gives no parts rather than one empty part, which lets callers treat an empty CSV
// field as "nothing listed". Otherwise "a|b" gives two parts, and a separator at the end adds an
// empty one.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (!s.empty()) {
        const std::size_t end = s.find(sep, at);
        out.push_back(s.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Four frames on a 4x3 screen of four colours; each case changes what the
// frames leave behind.
GifPlan FourColours()
{
    GifPlan s;
    s.screenW = 4;
    s.screenH = 3;
    s.palette = {0xff0000, 0x00ff00, 0x0000ff, 0x102030};
    // A frame is given as x, y, width, height and one palette index for each pixel, row by row.
    // This one covers the screen in red, so whatever later frames leave behind shows against it.
    GifFramePlan full{0, 0, 4, 3, std::vector<unsigned char>(12, 0)};
    // Index 3 at the top right of the square, and twice in the edge strip, lets a case that makes
    // 3 transparent open holes inside a frame.
    GifFramePlan square{1, 1, 2, 2, {1, 3, 1, 1}};
    GifFramePlan corner{0, 0, 1, 1, {2}};
    GifFramePlan edge{3, 0, 1, 3, {3, 2, 3}};
    s.frames = {full, square, corner, edge};
    return s;
}

} // namespace

TEST(Animation, GifSuiteFramesAndDelays)
{
    for (const CsvRow& row : ReadCsv(Data("gif/expected/expected.csv"))) {
        const std::string file = Field(row, "file");
        const auto frames = Split(Field(row, "expected_frames"), '|');
        // Rows for files outside valid/ and rows that name no reference frames are skipped.
        if (file.rfind("valid/", 0) != 0 || frames.empty()) continue;
        SCOPED_TRACE(file);
        const QString path = Data("gif/" + file);
        const auto a = OpenAnimation(QFile::encodeName(path), PicGif);
        // This has to stop the test on a mismatch, since the loop below indexes the lists of
        // expected frames by the reader's count.
        ASSERT_EQ(a->FrameCount(), static_cast<int>(frames.size()));
        const auto delays = Split(Field(row, "delays_centiseconds"), ' ');
        for (int k = 0; k < a->FrameCount(); ++k) {
            SCOPED_TRACE(k);
            const AnimFrame f = a->Frame(k);
            // Demanding exactly 0 also catches a wrong frame size, for which MaxDiff gives -1.
            EXPECT_EQ(MaxDiff(f.picture, ExpectedOverWhite(ReadReference(Data("gif/" + frames[static_cast<std::size_t>(k)])))), 0);
            if (frames.size() > 1) {
                // The list is in hundredths of a second, so 7 becomes 70 ms before PlayedDelayMs
                // applies the rule for short delays. A still has no delay to compare.
                EXPECT_EQ(f.delayMs, PlayedDelayMs(std::stoi(delays[static_cast<std::size_t>(k)]) * 10));
            }
            // DelayMs has to agree with the delay that comes with the decoded frame.
            EXPECT_EQ(a->DelayMs(k), f.delayMs);
            if (k == 0) {
                EXPECT_EQ(f.picture, CnvToBmp(path, PicGif));
            }
        }
        // The condition covers both tests joined by ||: a single frame or a "noloop" file plays
        // once, and the others report 0, which stands for endless.
        EXPECT_EQ(a->Plays(), frames.size() == 1 || file.find("noloop") != std::string::npos ? 1 : 0);
    }
}

TEST(Animation, GifDisposalAndTransparency)
{
    struct Case {
        const char* name;
        std::vector<int> disposal;
        std::vector<int> transparent;
    };
    // Position k in both lists belongs to frame k. Disposal 1 keeps the frame, 2 clears its area,
    // 3 restores what was there before it, and 0 leaves the choice open; transparent -1 matches no
    // palette index. In "previous", frames 1 and 2 are both undone, so frame 3 is drawn over frame
    // 0 alone, and of its strip just the middle pixel is visible.
    const Case cases[] = {
        {"kept", {1, 1, 1, 1}, {-1, -1, -1, -1}},
        {"unspecified", {0, 0, 0, 0}, {-1, 3, -1, 3}},
        {"background", {2, 2, 2, 2}, {-1, -1, -1, -1}},
        {"background, transparent first", {2, 1, 2, 1}, {0, -1, -1, -1}},
        {"previous", {1, 3, 3, 1}, {-1, 3, -1, 3}},
        {"previous first", {3, 1, 3, 1}, {-1, -1, 2, -1}},
        {"mixed", {1, 2, 3, 2}, {-1, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifPlan s = FourColours();
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            s.frames[i].disposal = c.disposal[i];
            s.frames[i].transparent = c.transparent[i];
        }
        const QByteArray gif = MakeGif(s);
        const auto a = AnimationFromData(gif, PicGif);
        ASSERT_EQ(a->FrameCount(), 4);
        // The expectation is worked out from the plan, not from the encoded file, so an encoding
        // mistake cannot hide a decoding one.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a->Frame(k).picture, ExpectedGifFrame(s, k)) << "frame " << k;
        EXPECT_EQ(a->Frame(0).picture, DecodePictureData(gif, PicGif));
    }
}

TEST(Animation, LoopsDelaysAndGoingBack)
{
    GifPlan s = FourColours();
    const struct {
        int loops;
        // A GIF's loop count gives the repeats after the first pass, so 1 means two plays. Without
        // a count (-1) it plays once, and 0 stays 0 for endless. The largest 16-bit count gives
        // 65536, which no longer fits in 16 bits.
        int plays;
    } loopCases[] = {{-1, 1}, {0, 0}, {1, 2}, {65535, 65536}};
    for (const auto& c : loopCases) {
        s.loops = c.loops;
        EXPECT_EQ(AnimationFromData(MakeGif(s), PicGif)->Plays(), c.plays) << c.loops;
    }
    // Delays of 10 ms or less play as 100 ms.
    const int delaysCs[] = {0, 1, 2, 7};
    // Hundredths become milliseconds: 0 and 1 give 0 and 10 ms, which play as 100, while 2 and 7
    // give 20 and 70 and stay as they are.
    const int played[] = {100, 100, 20, 70};
    for (int k = 0; k < 4; ++k) s.frames[static_cast<std::size_t>(k)].delayCs = delaysCs[k];
    const auto a = AnimationFromData(MakeGif(s), PicGif);
    // Stepping back from 3 to 2 and then to 0 is the point of this order. A GIF frame builds on
    // the ones before it, so the reader must restore the right canvas instead of drawing over a
    // later one.
    for (int k : {0, 1, 2, 3, 2, 0, 3, 1}) {
        const AnimFrame f = a->Frame(k);
        EXPECT_EQ(f.delayMs, played[k]);
        EXPECT_EQ(f.picture, ExpectedGifFrame(s, k)) << k;
    }
}

TEST(Animation, WebpFramesAreTheEncodedCanvases)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        std::vector<RgbaCanvas> canvases;
        for (int k = 0; k < 4; ++k) canvases.push_back(PatternCanvas(13, 9, k, alpha));
        // The encoder stores only what changed: a frame that keeps most of
        // the one before is blended onto it.
        canvases[2] = canvases[1];
        // This flips bits in the first byte of pixels 11 to 14. On a canvas 13 wide these are the
        // last two of the first row and the first two of the second, so the rest of the frame
        // equals the one before.
        for (int x = 2; x < 6; ++x) canvases[2].rgba[4 * (9 + x)] ^= 0x55;
        // Delays on both sides of the 10 ms limit: 5 and 10 are lengthened, 40 and 250 are kept.
        const std::vector<int> delays = {40, 5, 10, 250};
        const QByteArray webp = MakeWebpAnimation(canvases, delays, alpha ? 3 : 0);
        const auto a = AnimationFromData(webp, PicWebp);
        ASSERT_EQ(a->FrameCount(), 4);
        EXPECT_EQ(a->Plays(), alpha ? 3 : 0);
        for (int k : {0, 1, 2, 3, 1}) {
            const AnimFrame f = a->Frame(k);
            EXPECT_EQ(f.picture, OverWhite(canvases[static_cast<std::size_t>(k)])) << k;
            EXPECT_EQ(f.delayMs, PlayedDelayMs(delays[static_cast<std::size_t>(k)]));
            EXPECT_EQ(a->DelayMs(k), f.delayMs);
        }
        // The animation reader and the still decoder must give the same first picture from the
        // same bytes.
        EXPECT_EQ(a->Frame(0).picture, DecodePictureData(webp, PicWebp));
    }
}

TEST(Animation, JxlFramesAreTheEncodedCanvases)
{
    std::vector<RgbaCanvas> canvases;
    // Opaque and translucent canvases alternate, so a frame that wrongly kept pixels of its
    // neighbour would show.
    for (int k = 0; k < 5; ++k) canvases.push_back(PatternCanvas(11, 7, k, k % 2 == 1));
    const std::vector<int> delays = {30, 10, 11, 500, 1}; // a frame of no duration is not shown on its own
    const QByteArray jxl = MakeJxlAnimation(canvases, delays, 2);
    const auto a = AnimationFromData(jxl, PicJxl);
    ASSERT_EQ(a->FrameCount(), 5);
    EXPECT_EQ(a->Plays(), 2);
    // The order runs forward, then back by one, back to the start and ahead over several frames,
    // so decoding must not depend on frames being asked for in turn.
    for (int k : {0, 1, 2, 3, 4, 3, 0, 4}) {
        const AnimFrame f = a->Frame(k);
        EXPECT_EQ(f.picture, OverWhite(canvases[static_cast<std::size_t>(k)])) << k;
        EXPECT_EQ(f.delayMs, PlayedDelayMs(delays[static_cast<std::size_t>(k)])) << k;
        EXPECT_EQ(a->DelayMs(k), f.delayMs);
    }
    EXPECT_EQ(a->Frame(0).picture, DecodePictureData(jxl, PicJxl));
}

namespace {

// Frames are a canvas, its x and y, then the delay as numerator and denominator: 3 over 100 is 30
// ms. The alpha flag governs frames 0 and 3, while 1 and 2 have alpha in both variants so that
// blending matters. Frame 2 just fits: 2 + 4 = 6 across and 2 + 3 = 5 down.
ApngSpec ApngFour(bool alpha)
{
    ApngSpec s;
    s.w = 6;
    s.h = 5;
    s.frames = {{PatternCanvas(6, 5, 0, alpha), 0, 0, 1, 10},
                {PatternCanvas(3, 2, 1, true), 1, 1, 3, 100},
                {PatternCanvas(4, 3, 2, true), 2, 2, 0, 0},
                {PatternCanvas(2, 2, 3, alpha), 0, 0, 1, 50}};
    return s;
}

} // namespace

TEST(Animation, ApngDisposeAndBlend)
{
    struct Case {
        const char* name;
        bool alpha, defaultIsFrame0;
        int dispose[4], blend[4];
    };
    // Dispose 0 keeps the frame, 1 clears its area and 2 restores what it covered; blend 0
    // replaces pixels and 1 composites over them. In "previous", frames 1 and 2 are undone, so
    // frame 3 lands on frame 0 alone. "previous first" asks frame 0 to restore a canvas that does
    // not exist yet, which the format treats as clearing.
    const Case cases[] = {
        {"none, source", true, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"none, over", true, true, {0, 0, 0, 0}, {1, 1, 1, 1}},
        {"background", true, true, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"previous", false, true, {0, 2, 2, 0}, {0, 1, 1, 1}},
        {"previous first", true, true, {2, 0, 2, 1}, {1, 1, 0, 1}},
        {"mixed, hidden default picture", true, false, {1, 2, 0, 1}, {0, 1, 1, 0}},
        {"opaque over", false, false, {0, 1, 2, 0}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApngSpec s = ApngFour(c.alpha);
        s.defaultIsFrame0 = c.defaultIsFrame0;
        for (int i = 0; i < 4; ++i) {
            s.frames[static_cast<std::size_t>(i)].dispose = c.dispose[i];
            s.frames[static_cast<std::size_t>(i)].blend = c.blend[i];
        }
        const QByteArray png = MakeApng(s);
        const auto a = AnimationFromData(png, PicPng);
        ASSERT_EQ(a->FrameCount(), 4);
        for (int k : {0, 1, 2, 3, 1}) EXPECT_EQ(a->Frame(k).picture, OverWhite(ExpectedApngFrame(s, k))) << "frame " << k;
        // When the default picture is not part of the animation, the still decoder shows a
        // different picture from frame 0, so the two are not compared.
        if (c.defaultIsFrame0) {
            EXPECT_EQ(a->Frame(0).picture, DecodePictureData(png, PicPng));
        }
    }
}

TEST(Animation, ApngPlaysDelaysAndDamage)
{
    ApngSpec s = ApngFour(true);
    s.plays = 3;
    const int fraction[4][2] = {{0, 0}, {1, 100}, {3, 0}, {1, 50}}; // a denominator of 0 means 100
    for (int i = 0; i < 4; ++i) {
        s.frames[static_cast<std::size_t>(i)].delayNum = fraction[i][0];
        s.frames[static_cast<std::size_t>(i)].delayDen = fraction[i][1];
    }
    const QByteArray png = MakeApng(s);
    const auto a = AnimationFromData(png, PicPng);
    EXPECT_EQ(a->Plays(), 3);
    // 0/0 is 0 ms and 1/100 is 10 ms, both played as 100. 3/0 counts as 3/100, so 30 ms, and 1/50
    // is 20 ms.
    const int played[4] = {100, 100, 30, 20};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a->DelayMs(k), played[k]) << k;
        EXPECT_EQ(a->Frame(k).delayMs, played[k]) << k;
    }

    // A checksum that does not match ends the animation before that chunk.
    const qsizetype third = png.indexOf("fcTL", png.indexOf("fcTL", png.indexOf("fcTL") + 4) + 4);
    QByteArray damaged = png;
    // The flipped bit lies in the chunk's data (4 bytes of type, then 6 into the fields) and the
    // stored checksum stays as it was. Frames 0 and 1 come before that chunk and survive.
    damaged[third + 10] = static_cast<char>(damaged[third + 10] ^ 1);
    const auto d = AnimationFromData(damaged, PicPng);
    EXPECT_EQ(d->FrameCount(), 2);
    EXPECT_EQ(d->Frame(1).picture, OverWhite(ExpectedApngFrame(s, 1)));
    // Cut inside frame 3: the frames before it.
    EXPECT_EQ(AnimationFromData(png.left(png.size() - 30), PicPng)->FrameCount(), 3);
}

// Every PngSuite picture as the two frames of an animation: each frame is
// the still picture, whatever its depth, palette, transparency or interlace.
TEST(Animation, ApngFramesDecodeAsTheStillPicture)
{
    const QDir dir(Data("png/valid"));
    int tried = 0;
    for (const QString& name : dir.entryList({"*.png"}, QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray png = f.readAll();
        const LoadResult still = Load(dir.filePath(name), PicPng);
        // Files that the still path refuses have no picture to compare with and are passed over.
        if (!still.ok) continue;
        SCOPED_TRACE(name.toStdString());
        const auto a = AnimationFromData(TwoFramesOf(png), PicPng);
        ASSERT_EQ(a->FrameCount(), 2);
        EXPECT_EQ(a->Frame(0).picture, still.bmp);
        EXPECT_EQ(a->Frame(1).picture, still.bmp);
        ++tried;
    }
    // Without this count the test would pass on an empty folder, or if the still decoder refused
    // everything.
    EXPECT_GT(tried, 50);
}

TEST(Animation, AvifSequenceFramesAreTheEncodedCanvases)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        std::vector<RgbaCanvas> canvases;
        for (int k = 0; k < 4; ++k) canvases.push_back(PatternCanvas(16, 8, k, alpha));
        const std::vector<int> delays = {40, 10, 120, 33};
        const QByteArray avif = MakeAvifSequence(canvases, delays);
        const auto a = AnimationFromData(avif, PicAvif);
        ASSERT_EQ(a->FrameCount(), 4);
        // The sequence is made without a play count and is expected to report 0.
        EXPECT_EQ(a->Plays(), 0);
        for (int k : {0, 1, 2, 3, 2}) {
            const AnimFrame f = a->Frame(k);
            EXPECT_EQ(f.picture, OverWhite(canvases[static_cast<std::size_t>(k)])) << k;
            EXPECT_EQ(f.delayMs, PlayedDelayMs(delays[static_cast<std::size_t>(k)])) << k;
            EXPECT_EQ(a->DelayMs(k), f.delayMs);
        }
        EXPECT_EQ(a->Frame(0).picture, DecodePictureData(avif, PicAvif));
    }
}

TEST(Animation, StillsHaveFrameZeroOnly)
{
    const struct {
        const char* file;
        int type;
    } stills[] = {
        {"gif/valid/static_transparent.gif", PicGif}, {"png/valid/basn6a08.png", PicPng},
        {"webp/valid/lossy-alpha.webp", PicWebp},    {"jxl/valid/lossy.jxl", PicJxl},
        {"heif/valid/lossy.avif", PicAvif},           {"heif/valid/lossy.heic", PicHeic},
    };
    for (const auto& s : stills) {
        SCOPED_TRACE(s.file);
        const auto a = OpenAnimation(QFile::encodeName(Data(s.file)), s.type);
        EXPECT_EQ(a->FrameCount(), 1);
        EXPECT_FALSE(a->Animated());
        EXPECT_EQ(a->Frame(0).picture, CnvToBmp(Data(s.file), s.type));
        // Both ways of asking for a frame past the end must throw, even on a still.
        EXPECT_THROW(a->Frame(1), FramePastEnd);
        EXPECT_THROW(a->DelayMs(1), FramePastEnd);
    }
}

TEST(Animation, PastTheLastFrameAndBadFiles)
{
    const auto a = AnimationFromData(MakeGif(FourColours()), PicGif);
    try {
        a->Frame(4);
        FAIL() << "frame 4 of 4 given";
    } catch (const FramePastEnd& e) {
        // The message names the frame asked for, the number of frames and the valid range, counted
        // from 0.
        EXPECT_STREQ(e.what(), "フレーム4はありません。この画像のフレームは4枚 (0から3まで) です。");
    }
    EXPECT_EQ(a->Frame(3).picture, ExpectedGifFrame(FourColours(), 3)); // still usable

    // Cut inside frame 2: the frames before it play; cut inside frame 0 or 1:
    // the still path's refusal.
    const QByteArray gif = MakeGif(FourColours());
    // Losing the last 12 bytes damages frame 3 and leaves the three before it whole.
    const auto cut = AnimationFromData(gif.left(gif.size() - 12), PicGif);
    EXPECT_EQ(cut->FrameCount(), 3);
    EXPECT_EQ(cut->Frame(2).picture, ExpectedGifFrame(FourColours(), 2));
    EXPECT_THROW(AnimationFromData(gif.left(40), PicGif)->Frame(0), PictureError);

    const QString dir = QDir::tempPath();
    // A folder, a missing file and a type that is no picture must all be refused with
    // PictureError.
    EXPECT_THROW(OpenAnimation(QFile::encodeName(dir), PicGif), PictureError);
    EXPECT_THROW(OpenAnimation("/nonexistent/x.gif", PicGif), PictureError);
    EXPECT_THROW(OpenAnimation("x.txt", PicNone), PictureError);
}

// Headers that claim more than the file holds, frames outside the canvas,
// pictures over the budget: refused or cut to the frames that are whole.
TEST(Animation, HostileHeaders)
{
    ApngSpec s = ApngFour(true);
    QByteArray png = MakeApng(s);
    // acTL says a billion frames: the four that are there.
    const qsizetype actl = png.indexOf("acTL");
    QByteArray many = png;
    // actl points at the chunk's type, so the frame count starts 4 bytes on. The bytes are
    // big-endian: 0x3b9aca00 is 1,000,000,000.
    many.replace(actl + 4, 4, QByteArray("\x3b\x9a\xca\x00", 4));
    // A PNG checksum covers the type and the data but not the length: 4 + 8 = 12 bytes here. It
    // follows them at actl + 12, high byte first, and without this resealing the chunk would be
    // rejected before its count mattered.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(many.constData() + actl), 12);
    const char crcBytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                              static_cast<char>(crc)};
    QByteArray sealed = many;
    sealed.replace(actl + 12, 4, QByteArray(crcBytes, 4));
    EXPECT_EQ(AnimationFromData(sealed, PicPng)->FrameCount(), 4);
    // With its checksum wrong the animation is not read: the still picture stays.
    EXPECT_EQ(AnimationFromData(many, PicPng)->FrameCount(), 1);
    EXPECT_EQ(AnimationFromData(many, PicPng)->Frame(0).picture, DecodePictureData(png, PicPng));

    // A frame reaching past the canvas ends the animation before it.
    s.frames[2].x = 5; // 4 wide at x 5 on a canvas 6 wide
    const auto past = AnimationFromData(MakeApng(s), PicPng);
    EXPECT_EQ(past->FrameCount(), 2);

    // Over the budget: refused before any frame is made, by every reader.
    std::vector<RgbaCanvas> canvases = {PatternCanvas(64, 64, 0, true), PatternCanvas(64, 64, 1, true)};
    const QByteArray inputs[] = {MakeWebpAnimation(canvases, {50, 50}, 0), MakeJxlAnimation(canvases, {50, 50}, 0),
                                 MakeAvifSequence(canvases, {50, 50}), MakeGif(FourColours())};
    const int types[] = {PicWebp, PicJxl, PicAvif, PicGif};
    for (int i = 0; i < 4; ++i) {
        // The budget is not passed to the reader; it acts while this object is in scope. It is so
        // small that even the 4x3 GIF exceeds it. Opening and fetching sit in one expression, so
        // either may be the one to refuse.
        const DecodeBudget budget(10);
        EXPECT_THROW(AnimationFromData(inputs[i], types[i])->Frame(0), PictureOverBudget) << i;
    }
}
