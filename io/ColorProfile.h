// The decoders' colour management, kept apart from their reading of files.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace decode {

// Colour management: an embedded ICC profile to sRGB, perceptual intent.
// Empty (no-op) when there is no profile, when the profile is unusable or
// describes sRGB itself, so such pictures keep exactly their decoded bytes.
class ColorTransform {
public:
    enum class Kind { Rgb, Cmyk, CmykInverted, Gray };
    ColorTransform() = default;
    ColorTransform(const unsigned char* icc, std::size_t size, Kind kind);
    ~ColorTransform();
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    bool Active() const { return transform_ != nullptr; }
    // Rgb: BGR in place. Gray: BGR (equal channels) in place.
    void ApplyBgr(unsigned char* bgr, int pixels) const;
    // Cmyk: 4 bytes a pixel in, BGR out.
    void ApplyCmyk(const unsigned char* cmyk, unsigned char* bgr, int pixels) const;

private:
    void* transform_ = nullptr;
};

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
// bits first, then handled as an 8-bit picture of that colour, numbers
// through an ICC profile made of them. PQ and HLG pictures are mapped to SDR
// first (see the README): linear light with the SDR reference white at
// 203 cd/m², light above 0.8 of it rolled off towards 1 on the largest of
// R, G, B, then the primaries to sRGB.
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

} // namespace decode
