// Which picture files are read and written, decided by the file name alone.
// One table of types: every rule, list and text that names them comes from it.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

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
    PicHeic = 9, // .heic .heif .hif
    PicJxl = 10,
};

struct PictureFormat {
    int type;
    const char* name;    // as shown: "JPEG"
    const char* decoder; // the decoder's key
    bool saved;
    // Lower case with the dot; the first is the one saved. Unused ones are null.
    std::array<const char*, 4> extensions;
    std::array<const char*, 2> mimeTypes;
};

// The table, in the order every list shows it: the saved types first.
std::span<const PictureFormat> PictureFormats();
// The row of a type, or null.
const PictureFormat* PictureFormatOf(int type);

// The text of the file name from its last dot on, the dot included; empty when
// the name has no dot. Only the last path component counts ('/' separates).
QString ExtractFileExt(const QString& path);

// Open rule: every extension of the table, letter case ignored (ASCII only).
int OpenPictureType(const QString& path);
// Save rule: the first extension of a saved type, letter case exact.
int SavePictureType(const QString& path);
// For a name the save rule refuses only for its letter case ("out.PNG"),
// the extension as it would be taken (".png"); empty otherwise.
QString SaveExtensionInOtherCase(const QString& path);

// Every extension the open rule takes, lower case with the dot, in the
// table's order. The one list behind the dialogs, the texts and anything
// that picks picture files out of a folder.
QStringList OpenExtensions();
// The extensions saved (".bmp" ".jpg" ".tif" ".gif" ".png").
QStringList SaveExtensions();
// Every MIME type of the table.
QStringList OpenMimeTypes();

// The open dialog's entries: first every picture it opens, then one per type.
QStringList OpenDialogFilters();
// The save dialog's entry.
QString SaveDialogFilter();

// A file name given as bytes (command line, dropped files) as Qt's text.
// File names are bytes and Qt's are UTF-8 text: a name that does not come
// back to the same bytes would open or write another file than the one
// given, so it throws PictureError instead ("\xFF" for each byte in the
// message).
QString FileNameFromBytes(const QByteArray& name);

// Shown when a rule refuses a name; the file's name on the last line.
QString OpenRefusedMessage(const QString& file);
QString SaveRefusedMessage(const QString& file);
