// Decoding picture files and clipboard data into 24-bit bitmaps, and encoding
// a rendered view into the five file formats.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <stdexcept>

#include "Bitmap24.h"

class QMimeData;

// Every failure of this layer: a file that cannot be read, decoded or written,
// a picture over the limits, a clipboard without a picture. what() is UTF-8
// text meant for the user and names the file where there is one.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Long work asked to stop through its Progress. Nothing was changed: no
// picture is returned and no file is written.
class PictureCancelled : public PictureError {
public:
    PictureCancelled() : PictureError("cancelled") {}
};

// Reports how far a long decode or encode has got (rows, scans or bytes done
// out of total; total 0 when unknown) and asks whether to go on. Called on
// the thread doing the work, which may be a worker; returning false makes the
// work throw PictureCancelled at the next point where it can stop cleanly.
class Progress {
public:
    virtual ~Progress() = default;
    virtual bool Step(std::int64_t done, std::int64_t total) = 0;
    // Decoders that fill the picture from its top row down (baseline JPEG,
    // PNG without interlace, TIFF in row order, all upright) report the rows
    // finished so far: rows 0 .. rows - 1 of `picture` hold their final
    // pixels and are not written again, while the rest is still being
    // written. Called on the decoding thread with growing counts, the last
    // one the whole height; others never call it. A decode that fails later
    // still fails.
    virtual void RowsDone(const Bitmap24& picture, int rows)
    {
        (void)picture;
        (void)rows;
    }
    // After RowsDone, once the decode ends (returning or throwing) and before
    // the picture it reported can go away: whatever reads those rows must be
    // done with them when this returns. On the decoding thread.
    virtual void RowsEnd() {}
};

// A decode refused from its header because its 24-bit bitmap would take more
// than the budget a DecodeBudget set for the thread.
class PictureOverBudget : public PictureError {
public:
    PictureOverBudget() : PictureError("over budget") {}
};

// While it lives, every decode on this thread refuses (PictureOverBudget),
// before allocating, a picture whose 24-bit bitmap would take more than
// maxBytes. Work done ahead of the user stays within its memory this way.
class DecodeBudget {
public:
    explicit DecodeBudget(std::int64_t maxBytes);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

private:
    std::int64_t previous_;
};

// Largest picture accepted, checked from the file's header before anything
// is allocated. 65535 a side is what 16-bit size fields hold and keeps every
// byte offset of a row far inside int. 200 megapixels takes the largest
// camera and panorama pictures while a decode stays near 2 GB at worst
// (16-bit samples decode at 8 bytes a pixel, plus the 3-byte working copy).
constexpr int MaxPictureSide = 65535;
constexpr std::int64_t MaxPicturePixels = 200'000'000;

// Decodes a picture file with the codec its type code names (from
// OpenPictureType; the content is not sniffed, so PNG data in a ".bmp" file
// fails). Result: the picture at its own width and height, 24-bit.
//  - Transparency is composited over white, the usual page colour.
//  - The first frame of a multi-frame GIF, TIFF, WebP or JPEG XL; the
//    primary picture of a HEIF/AVIF file.
//  - Orientation metadata (EXIF, TIFF) is applied, so photographs stand
//    upright; width and height are those of the upright picture.
// Throws PictureError; nothing is changed on failure.
Bitmap24 CnvToBmp(const QString& path, int type, Progress* progress = nullptr);

// The same for a file named by the bytes the file system knows it by (a
// command-line argument, a dropped URL): not every file name is UTF-8. Only a
// regular file is read; a FIFO or device is refused without waiting on it.
// Qt's image readers' own allocation guard, set for the process: at
// start-up, before any decode thread runs; every decoder makes sure of it.
void PrepareImageReaders();
Bitmap24 DecodePictureFile(const QByteArray& nativePath, int type, Progress* progress = nullptr);

// The same decoding from bytes already in memory (fuzzing, tests).
Bitmap24 DecodePictureData(const QByteArray& data, int type, Progress* progress = nullptr);

// The same conversion and limits for a picture already decoded (clipboard).
Bitmap24 BitmapFromImage(const QImage& image);

// Who made the clipboard data. Qt's image ("application/x-qt-image") is
// trusted only from this process: for another program's data the platform
// makes it by decoding that program's bytes itself, without the limits and
// the cut-short checks here, so such data is read from its encoded image/*
// formats alone.
enum class ClipboardOrigin { ThisProcess, OtherProgram };
// OtherProgram when the data is the platform's view of a clipboard that
// another program holds.
ClipboardOrigin OriginOf(const QMimeData& data);

// Clipboard contents to a bitmap: the first format, in the data's own order,
// that holds a readable picture (Qt's image, PNG, BMP, JPEG, GIF, TIFF).
// Throws PictureError ("クリップボードに画像がありません。" when none holds one).
Bitmap24 BitmapFromMimeData(const QMimeData& data, Progress* progress = nullptr,
                            ClipboardOrigin origin = ClipboardOrigin::ThisProcess);
extern const char* const NoClipboardPictureMessage;

// The bitmap as a QImage in RGB888, for the clipboard.
QImage ImageFromBitmap(const Bitmap24& bmp);

// Encodes a view in the format of a save type code (from SavePictureType):
// BMP 24-bit uncompressed, JPEG quality 100 without chroma subsampling,
// TIFF (LZW, horizontal predictor), GIF (exact palette up to 256 colours, else quantized and
// dithered), PNG. Throws PictureError.
QByteArray EncodePicture(const Bitmap24& view, int type, Progress* progress = nullptr);

// Encodes and writes atomically: the file appears complete or not at all, an
// existing file of that name survives a failure, and no temporary file stays.
// Throws PictureError naming the file.
void SavePicture(const Bitmap24& view, const QString& path, int type, Progress* progress = nullptr);
