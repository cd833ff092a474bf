// Which picture files are read and written, decided by the file name alone.
#pragma once
#include <QString>

// Picture type codes of the open and save rules.
enum PictureType : int {
    PicNone = 0, // refused
    PicBmp = 2,
    PicJpg = 3,
    PicTif = 4,
    PicGif = 5,
    PicPng = 6,
};

// The text of the file name from its last dot on, the dot included; empty when
// the name has no dot. Only the last path component counts ('/' separates).
QString ExtractFileExt(const QString& path);

// Open rule: ".bmp" ".jpg" ".tif" ".gif" ".png", letter case ignored.
int OpenPictureType(const QString& path);
// Save rule: the same five texts, letter case exact.
int SavePictureType(const QString& path);

// Shown when a rule refuses a name (UTF-8).
extern const char* const OpenRefusedMessage; // "入力画像がbmp,jpg,tif,gif,pngではありません。"
extern const char* const SaveRefusedMessage; // "保存画像がbmp,jpg,tif,gif,pngではありません。"
