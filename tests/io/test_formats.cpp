// The open and save rules for file names.
#include <gtest/gtest.h>

#include "Formats.h"

TEST(Formats, ExtensionRules)
{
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
        {"scan.tiff", ".tiff", PicNone, PicNone},
        {"photo.jpeg", ".jpeg", PicNone, PicNone},
        {"photo.jpe", ".jpe", PicNone, PicNone},
        {"view", "", PicNone, PicNone},
        {"/pics.png/view", "", PicNone, PicNone}, // a dot in a folder name does not count
        {"/a.b/c.d/view.bmp", ".bmp", PicBmp, PicBmp},
        {"archive.png.bak", ".bak", PicNone, PicNone},
        {"view.", ".", PicNone, PicNone},
        {"/home/u/.png", ".png", PicPng, PicPng},
        {"view.png ", ".png ", PicNone, PicNone},
        {"view.\xEF\xBD\x90ng", ".\xEF\xBD\x90ng", PicNone, PicNone}, // full-width p
        {"view.t\xC4\xB0" "f", ".t\xC4\xB0" "f", PicNone, PicNone},   // dotted capital I: no Unicode folding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(ExtractFileExt(path), QString::fromUtf8(c.ext));
        EXPECT_EQ(OpenPictureType(path), c.open);
        EXPECT_EQ(SavePictureType(path), c.save);
    }
}

TEST(Formats, RefusalMessages)
{
    EXPECT_STREQ(OpenRefusedMessage, "入力画像がbmp,jpg,tif,gif,pngではありません。");
    EXPECT_STREQ(SaveRefusedMessage, "保存画像がbmp,jpg,tif,gif,pngではありません。");
}
