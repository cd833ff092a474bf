// The open and save rules for file names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

#include "Formats.h"
#include "PictureIO.h"
#include "RegularFile.h"

// Checks the rules that turn a file name into a picture type, the refusal texts, the dialog
// filters, the conversion of raw bytes to names, and whether two names reach one file. The tests
// share no state, and all but the last work on text alone, with no file on disk. Most are tables
// walked by a loop that traces the current row, so a failed EXPECT names its row and the later
// rows still run. The last test builds real files and links in a temporary folder.
TEST(Formats, ExtensionRules)
{
    // The ext column keeps the dot and the letter case as written, and PicNone stands for a
    // refusal. "/home/u/PHOTO.JPG" gives ".JPG", opens as PicJpg and is refused for saving.
    const struct {
        const char* path;
        const char* ext;
        int open;
        int save;
    } cases[] = {
        {"view.bmp", ".bmp", PicBmp, PicBmp},
        {"view.jpg", ".jpg", PicJpg, PicJpg},
        {"view.tif", ".tif", PicTif, PicTif},
        {"view.gif", ".gif", PicGif, PicGif},
        {"view.png", ".png", PicPng, PicPng},
        {"/home/u/PHOTO.JPG", ".JPG", PicJpg, PicNone}, // open ignores case, save does not
        {"x.Gif", ".Gif", PicGif, PicNone},
        {"VIEW.PNG", ".PNG", PicPng, PicNone},
        // The other spellings of a type open as that type; only its own is saved.
        {"scan.tiff", ".tiff", PicTif, PicNone},
        {"photo.jpeg", ".jpeg", PicJpg, PicNone},
        {"photo.JPEG", ".JPEG", PicJpg, PicNone},
        {"photo.jpe", ".jpe", PicJpg, PicNone},
        {"photo.jfif", ".jfif", PicJpg, PicNone},
        {"IMG_1.HIF", ".HIF", PicHeic, PicNone},
        {"photo.jpgx", ".jpgx", PicNone, PicNone},
        {"photo.jp", ".jp", PicNone, PicNone},
        {"view", "", PicNone, PicNone},
        {"/pics.png/view", "", PicNone, PicNone}, // a dot in a folder name does not count
        {"/a.b/c.d/view.bmp", ".bmp", PicBmp, PicBmp},
        {"archive.png.bak", ".bak", PicNone, PicNone},
        {"view.", ".", PicNone, PicNone},
        {"/home/u/.png", ".png", PicPng, PicPng},
        {"view.png ", ".png ", PicNone, PicNone},
        // Opened, never saved.
        {"a.webp", ".webp", PicWebp, PicNone},
        {"IMG_0001.HEIC", ".HEIC", PicHeic, PicNone},
        {"b.heif", ".heif", PicHeic, PicNone},
        {"c.Avif", ".Avif", PicAvif, PicNone},
        {"d.jxl", ".jxl", PicJxl, PicNone},
        {"e.jxl.png", ".png", PicPng, PicPng},
        {"view.\xEF\xBD\x90ng", ".\xEF\xBD\x90ng", PicNone, PicNone}, // full-width p
        {"view.t\xC4\xB0" "f", ".t\xC4\xB0" "f", PicNone, PicNone},   // dotted capital I: no Unicode folding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The literals hold UTF-8 bytes. Decoded this way, EF BD 90 becomes the one full-width
        // letter the row is about, not three Latin-1 characters.
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(ExtractFileExt(path), QString::fromUtf8(c.ext));
        EXPECT_EQ(OpenPictureType(path), c.open);
        EXPECT_EQ(SavePictureType(path), c.save);
    }
}

// The refusals name the file on their last line; a save name refused only
// for its letter case is told so.
TEST(Formats, RefusalMessages)
{
    EXPECT_EQ(OpenRefusedMessage(QStringLiteral("/p/a.bak")).toStdString(),
              "入力画像が開ける種類 (.bmp .jpg .jpeg .jpe .jfif .tif .tiff .gif .png .webp .avif .heic .heif .hif "
              ".jxl) ではありません。\n/p/a.bak");
    EXPECT_EQ(SaveRefusedMessage(QStringLiteral("/p/a.webp")).toStdString(),
              "保存画像が保存できる種類 (.bmp .jpg .tif .gif .png) ではありません。\n/p/a.webp");
    // The lower column is filled when the lower-case spelling is one that can be saved. "x.TIFF"
    // would become ".tiff", which is opened but never saved, so its row stays empty, and
    // "/a.PNG/b" has no extension at all.
    const struct {
        const char* name;
        const char* lower; // "" when the fault is not the letter case
    } cases[] = {
        {"out.PNG", ".png"}, {"/a/B.Jpg", ".jpg"}, {"x.TIF", ".tif"}, {"out.png", ""},
        {"x.TIFF", ""},      {"x.JPEG", ""},       {"x.bak", ""},     {"/a.PNG/b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(SaveExtensionInOtherCase(name), QString::fromUtf8(c.lower));
        // Rows with an empty column are skipped because the letter-case wording does not apply to
        // them; "out.png" is not refused in the first place.
        if (*c.lower) {
            EXPECT_EQ(SaveRefusedMessage(name),
                      QStringLiteral("保存画像の拡張子は小文字で %1 と書いてください。\n%2").arg(c.lower, name));
        }
    }
}

// The dialogs offer every type: all of them first, then one entry a type.
TEST(Formats, DialogFilters)
{
    const QStringList open = OpenDialogFilters();
    // The extra one is the combined entry at index 0, which moves each type's own entry up by one.
    // This is an ASSERT because the lines below index into the list.
    ASSERT_EQ(open.size(), qsizetype(PictureFormats().size()) + 1);
    EXPECT_EQ(open[0], QStringLiteral("開ける画像すべて (*.bmp *.jpg *.jpeg *.jpe *.jfif *.tif *.tiff *.gif *.png "
                                      "*.webp *.avif *.heic *.heif *.hif *.jxl)"));
    EXPECT_EQ(open[2], QStringLiteral("JPEG 画像 (*.jpg *.jpeg *.jpe *.jfif)"));
    EXPECT_EQ(open.last(), QStringLiteral("JPEG XL 画像 (*.jxl)"));
    EXPECT_EQ(SaveDialogFilter(), QStringLiteral("画像ファイル (*.bmp *.jpg *.tif *.gif *.png)"));
}

// Names as bytes: taken when Qt's text gives the same bytes back, refused
// (naming the bytes) when it would give another name.
TEST(Formats, FileNamesFromBytes)
{
    for (const char* name : {"view.png", "/tmp/写真 1.JPG", "a\tb.bmp"})
        EXPECT_EQ(QFile::encodeName(FileNameFromBytes(name)), QByteArray(name)) << name;
    // Bytes that are not valid UTF-8 must appear in the message as \x and two upper-case hex
    // digits, while the sound ones stay readable: a lone Latin-1 E9 before "t" is shown as \xE9t.
    const struct {
        const char* bytes;
        const char* shown;
    } refused[] = {
        {"out\xff\xfe.png", "out\\xFF\\xFE.png"},
        {"latin1-\xe9t\xe9.png", "latin1-\\xE9t\\xE9.png"},
        {"overlong-\xc0\xaf.png", "overlong-\\xC0\\xAF.png"},
        {"surrogate-\xed\xa0\x80.png", "surrogate-\\xED\\xA0\\x80.png"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.shown);
        // A plain EXPECT_THROW would not look at the message. Here a call that returns is recorded
        // as a failure and the loop goes on to the next row.
        try {
            FileNameFromBytes(c.bytes);
            ADD_FAILURE() << "taken";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
        }
    }
}

TEST(Files, IdentityThroughLinksAndOtherNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The ASSERT leaves only this lambda, not the test. The file is flushed and closed when f goes
    // out of scope, and both files get the same content so that only their identity can differ.
    const auto write = [&](const char* name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("same bytes");
    };
    write("v.jpg");
    write("copy.jpg");
    const QByteArray v = QFile::encodeName(dir.filePath("v.jpg"));
    ASSERT_EQ(::symlink(v.constData(), QFile::encodeName(dir.filePath("link.jpg")).constData()), 0);
    ASSERT_EQ(::link(v.constData(), QFile::encodeName(dir.filePath("hard.jpg")).constData()), 0);
    // The folder must exist, since the system walks through it to resolve "sub/../v.jpg".
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const auto id = [&](const QString& name) { return StampOf(QFile::encodeName(dir.filePath(name)).toStdString(), true); };
    // Checked first because the loop dereferences this stamp for comparison.
    ASSERT_TRUE(id("v.jpg").has_value());
    struct Case { const char* name; bool same; };
    // A symbolic link, a hard link and a detour through a folder all reach v.jpg, while a copy
    // with equal bytes does not. For gone.jpg the && stops before the empty stamp is dereferenced.
    for (const Case& c : {Case{"v.jpg", true}, Case{"link.jpg", true}, Case{"hard.jpg", true},
                          Case{"sub/../v.jpg", true}, Case{"copy.jpg", false}, Case{"gone.jpg", false}})
        EXPECT_EQ(id(c.name) && id(c.name)->SameFile(*id("v.jpg")), c.same) << c.name;
    // The loop's false for this name could also mean a different file, so the missing stamp is
    // checked by itself.
    EXPECT_FALSE(id("gone.jpg").has_value());
}
