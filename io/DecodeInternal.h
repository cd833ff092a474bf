// What the per-format decoders share: the input they read, the checks every
// picture passes and the placing of decoded rows into the working bitmap.
#pragma once
#include <QFile>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Bitmap24.h"
#include "ColorProfile.h"
#include "PictureIO.h"

namespace decode {

// Bytes a decoder may read past what it has asked for so far before the
// input counts as padded with junk. Real files carry at most a few MB of
// metadata (ICC profile chunks, thumbnails) between picture data.
constexpr std::int64_t kJunkAllowance = 64 * 1024 * 1024;

// The encoded picture and where it came from. `source` names the file or the
// clipboard format in messages; empty for bare data (fuzzing, tests).
struct Input {
    QIODevice* device = nullptr;
    QString source;
    Progress* progress = nullptr;
};

[[noreturn]] void Fail(const QString& text);
// "画像を読み込めません。" with the source and the library's own words.
[[noreturn]] void FailUnreadable(const Input& in, const std::string& detail);
[[noreturn]] void FailCutShort(const Input& in);
// More than kJunkAllowance of data the picture cannot use before its pixels.
[[noreturn]] void FailTooMuchJunk(const Input& in);
[[noreturn]] void FailOutOfMemory(std::int64_t w, std::int64_t h);
// The source on a line of its own, or nothing.
QString Where(const QString& source);

// Opens a picture file by the bytes of its name, a regular file only (a
// FIFO would stall the open), into file; returns the name as messages show
// it. Throws PictureError with the viewer's own words when it cannot.
QString OpenPictureFileForReading(const QByteArray& nativePath, QFile& file);

// Refuses sizes of zero and pictures over the limits; called with the
// header's size before anything is allocated.
void CheckSize(std::int64_t w, std::int64_t h, const QString& source);

// A field a library filled from the file, typed as a C enum, read as the
// integer it holds: the file may put any number there, and a value outside
// the enum's range must never be loaded as the enum.
template <typename Enum> auto RawValue(const Enum& field)
{
    static_assert(std::is_enum_v<Enum>);
    std::underlying_type_t<Enum> v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

// Asks the caller's Progress whether to go on; throws PictureCancelled.
// Safe from C callbacks only through StepOk, which never throws.
bool StepOk(Progress* progress, std::int64_t done, std::int64_t total);
// Hands the caller the rows finished so far (Progress::RowsDone) and, on
// going, the end of them (Progress::RowsEnd). Made after the picture it
// reports, so that it goes first.
class RowReporter {
public:
    RowReporter(Progress* progress, const Bitmap24& picture) : progress_(progress), picture_(picture) {}
    ~RowReporter();
    RowReporter(const RowReporter&) = delete;
    RowReporter& operator=(const RowReporter&) = delete;
    void Done(int rows);
    // The end, at once: before the picture is moved out.
    void End();

private:
    Progress* progress_;
    const Bitmap24& picture_;
    bool reported_ = false;
};

// EXIF/TIFF orientation 1..8: how stored rows map onto the upright picture.
// Rows are handed over in stored order; anything else counts as 1.
class Placer {
public:
    // w, h: the stored size. Allocates the upright bitmap, uncleared: every
    // pixel is put before the picture is used. Rows are reported to
    // `progress` while they are the upright picture's top rows.
    Placer(Bitmap24& out, int w, int h, int orientation, Progress* progress = nullptr);
    // Stored rows 0 .. rows - 1 are done.
    void RowsDone(int rows);
    void EndRows() { report_.End(); }
    // Where stored row y can be written directly (BGR), or nullptr when it
    // must go through Put.
    unsigned char* Direct(int y);
    void Put(int y, const unsigned char* bgr);

private:
    Bitmap24& out_;
    int w_, h_, orientation_;
    RowReporter report_;
};

// Orientation 1..8 from EXIF data (with or without the "Exif\0\0" that
// JPEG puts before it); 1 when there is none or it cannot be read.
int ExifOrientation(const unsigned char* data, std::size_t size);

// Alpha over white, as premultiplying and adding the missing white:
// round(c * a / 255) + 255 - a.
inline unsigned char OverWhite(unsigned c, unsigned a)
{
    unsigned t = c * a;
    t = (t + (t >> 8) + 0x80) >> 8;
    return static_cast<unsigned char>(t + 255 - a);
}

// The CMYK of files without a profile, as stored by most writers (inverted):
// each channel times black.
inline void CmykToBgr(const unsigned char* cmyk, unsigned char* bgr, int pixels)
{
    for (int x = 0; x < pixels; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<unsigned char>(cmyk[2] * k / 255);
        bgr[1] = static_cast<unsigned char>(cmyk[1] * k / 255);
        bgr[2] = static_cast<unsigned char>(cmyk[0] * k / 255);
    }
}

// A picture in the named reader format ("jpeg", "png", "tiff", "bmp", "gif").
Bitmap24 Decode(QIODevice* device, const char* format, const QString& source, Progress* progress);

Bitmap24 DecodeJpeg(const Input& in);
Bitmap24 DecodePng(const Input& in);
Bitmap24 DecodeTiff(const Input& in);
Bitmap24 DecodeGif(const Input& in);
Bitmap24 DecodeWebp(const Input& in);
// The same library reads both; each extension takes only its own kind.
enum class HeifKind { Avif, Heic };
Bitmap24 DecodeHeif(const Input& in, HeifKind kind);
Bitmap24 DecodeJxl(const Input& in);

} // namespace decode
