// What the per-format decoders share: the input they read, the checks every
// picture passes and the placing of decoded rows into the working bitmap.
#pragma once
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap24.h"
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

// Refuses sizes of zero and pictures over the limits; called with the
// header's size before anything is allocated.
void CheckSize(std::int64_t w, std::int64_t h, const QString& source);

// Asks the caller's Progress whether to go on; throws PictureCancelled.
// Safe from C callbacks only through StepOk, which never throws.
bool StepOk(Progress* progress, std::int64_t done, std::int64_t total);

// EXIF/TIFF orientation 1..8: how stored rows map onto the upright picture.
// Rows are handed over in stored order; anything else counts as 1.
class Placer {
public:
    // w, h: the stored size. Allocates the upright bitmap.
    Placer(Bitmap24& out, int w, int h, int orientation);
    // Where stored row y can be written directly (BGR), or nullptr when it
    // must go through Put.
    unsigned char* Direct(int y);
    void Put(int y, const unsigned char* bgr);

private:
    Bitmap24& out_;
    int w_, h_, orientation_;
};

// Orientation 1..8 from EXIF data (with or without the "Exif\0\0" that
// JPEG puts before it); 1 when there is none or it cannot be read.
int ExifOrientation(const unsigned char* data, std::size_t size);

// A colour description by numbers instead of a profile: the primaries and
// white point (CIE xy) and the transfer curve as the code points of ITU-T
// H.273, which HEIF's nclx box and JPEG XL's colour encoding share.
struct CodedColour {
    enum Transfer {
        Bt709 = 1, Unspecified = 2, Gamma22 = 4, Gamma28 = 5, Bt601 = 6, Smpte240 = 7, Linear = 8,
        Srgb = 13, Bt2020_10 = 14, Bt2020_12 = 15, Pq = 16, Dci = 17, Hlg = 18,
        Gamma = 65535 // `gamma` holds the decoding exponent
    };
    // red, green, blue, white: x then y. Zeros stand for BT.709 and D65.
    double xy[8] = {};
    int transfer = Unspecified;
    double gamma = 0;

    bool Hdr() const { return transfer == Pq || transfer == Hlg; }
    // xy of the H.273 colour primaries code; false for a code not known here.
    bool SetPrimaries(int code);
};

// Colour management: an embedded ICC profile to sRGB, perceptual intent.
// Empty (no-op) when there is no profile, when the profile is unusable or
// describes sRGB itself, so such pictures keep exactly their decoded bytes.
class ColorTransform {
public:
    enum class Kind { Rgb, Cmyk, CmykInverted, Gray };
    ColorTransform() = default;
    ColorTransform(const unsigned char* icc, std::size_t size, Kind kind);
    // RGB pixels described by numbers; empty for sRGB itself. Not for PQ and
    // HLG, which need more than 8 bits: see DeepRows.
    explicit ColorTransform(const CodedColour& colour);
    ~ColorTransform();
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    bool Active() const { return transform_ != nullptr; }
    // Rgb: BGR in place. Gray: BGR (equal channels) in place.
    void ApplyBgr(unsigned char* bgr, int pixels) const;
    // Cmyk: 4 bytes a pixel in, BGR out.
    void ApplyCmyk(const unsigned char* cmyk, unsigned char* bgr, int pixels) const;

private:
    // Takes the profile; the transform stays empty for sRGB.
    void Init(void* profile, Kind kind);
    void* transform_ = nullptr;
};

// The colour of a decoded picture: an ICC profile when it has one, else the
// numbers, else none (taken as sRGB).
struct PictureColour {
    std::vector<unsigned char> icc;
    bool gray = false; // the picture's own colours are grey (for the profile's kind)
    bool coded = false;
    CodedColour numbers;
};

// Rows of RGB or RGBA samples of 8 bits or more (16-bit words holding
// 0..maxValue) to BGR in sRGB, over white. Deeper samples are rounded to 8
// bits first, then handled as an 8-bit picture of that colour. PQ and HLG
// pictures are mapped to SDR first (see the README): linear light with the
// SDR reference white at 203 cd/m², highlights above 0.8 of it rolled off
// towards 1 on the largest of R, G, B, then the primaries to sRGB.
class DeepRows {
public:
    DeepRows(int channels, int maxValue, const PictureColour& colour);
    ~DeepRows();
    DeepRows(const DeepRows&) = delete;
    DeepRows& operator=(const DeepRows&) = delete;
    // samples: bytes when maxValue is 255, else 16-bit words in native order.
    // work: scratch of pixels * 3 floats for HDR pictures, resized as needed.
    void ToBgr(const void* samples, unsigned char* bgr, int pixels, std::vector<float>& work) const;

private:
    int channels_, maxValue_;
    bool hdr_;
    int transfer_;
    std::unique_ptr<ColorTransform> sdr_;
    void* linearToSrgb_ = nullptr; // HDR: linear light in the picture's primaries to sRGB
};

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

Bitmap24 DecodeJpeg(const Input& in);
Bitmap24 DecodePng(const Input& in);
Bitmap24 DecodeTiff(const Input& in);
Bitmap24 DecodeWebp(const Input& in);
// The same library reads both; each extension takes only its own kind.
enum class HeifKind { Avif, Heic };
Bitmap24 DecodeHeif(const Input& in, HeifKind kind);
Bitmap24 DecodeJxl(const Input& in);

} // namespace decode
