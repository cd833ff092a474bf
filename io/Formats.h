// Which picture files are read and written, decided by the file name alone.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Picture type codes of the open and save rules.
enum PictureType : int {
    PicNone = 0, // refused
    PicBmp = 2,
    PicJpg = 3,
    PicTif = 4,
    PicGif = 5,
    PicPng = 6,
    // Opened, never saved.
    PicWebp = 7,
    PicAvif = 8,
    PicHeic = 9, // .heic and .heif
    PicJxl = 10,
};

// The text of the file name from its last dot on, the dot included; empty when
// the name has no dot. Only the last path component counts ('/' separates).
QString ExtractFileExt(const QString& path);

// Open rule: ".bmp" ".jpg" ".tif" ".gif" ".png" ".webp" ".avif" ".heic"
// ".heif" ".jxl", letter case ignored.
int OpenPictureType(const QString& path);
// Save rule: the first five texts, letter case exact.
int SavePictureType(const QString& path);

// Every extension the open rule takes, lower case with the dot, in the
// table's order: the five saved types first, then the ones only opened. The
// one list behind the open dialog's entries and anything that picks picture
// files out of a folder.
QStringList OpenExtensions();
// Those that are opened but never saved (".webp" ... ".jxl").
QStringList OpenOnlyExtensions();

// A file name given as bytes (command line, dropped files) as Qt's text.
// File names are bytes and Qt's are UTF-8 text: a name that does not come
// back to the same bytes would open or write another file than the one
// given, so it throws PictureError instead ("\xFF" for each byte in the
// message).
QString FileNameFromBytes(const QByteArray& name);

// Shown when a rule refuses a name (UTF-8).
extern const char* const OpenRefusedMessage; // "入力画像がbmp,jpg,tif,gif,pngではありません。"
extern const char* const SaveRefusedMessage; // "保存画像がbmp,jpg,tif,gif,pngではありません。"
