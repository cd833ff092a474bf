/*
 * Converts decoded pixels to 8-bit sRGB in BGR order with Little CMS. ColorTransform works from an
 * ICC profile and makes no conversion when that is unusable, meant for other pixels or already
 * sRGB. DeepRows picks one of two routes when built: ordinary samples are cut to 8 bits, blended
 * over white and passed to a ColorTransform, while HDR ones are made linear, rolled off, converted
 * from floats and blended last. Colour given as numbers becomes a profile through CodedProfile,
 * which serves both routes.
 */
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "DecodeInternal.h"

namespace decode {

namespace {

// Swallows the library's messages; failures are noticed by null results instead.
void NoLog(cmsContext, cmsUInt32Number, const char*) {}

double SrgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Compares the curve with sRGB at the 256 levels of 8-bit input and allows half a level, 0.5 / 255
// or about 0.002. A missing tag counts as not sRGB, so the profile is then converted in the normal
// way.
bool SrgbTrc(cmsHPROFILE p, cmsTagSignature tag)
{
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, tag));
    if (!curve) return false;
    for (int i = 0; i <= 255; ++i) {
        const double v = i / 255.0;
        if (std::fabs(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v)) - SrgbCurve(v)) > 0.5 / 255)
            return false;
    }
    return true;
}

// A profile that says "sRGB" in numbers: its conversion would only add
// rounding, so it is skipped. Writers store the same primaries with slightly
// different precision.
bool DescribesSrgb(cmsHPROFILE p, std::uint32_t space)
{
    // Grey has no primaries to compare, so its curve decides alone.
    if (space == cmsSigGrayData) return SrgbTrc(p, cmsSigGrayTRCTag);
    // Profiles built on lookup tables are not described by colorants and curves, so they are not
    // judged here.
    if (space != cmsSigRgbData || !cmsIsMatrixShaper(p)) return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool same = srgb != nullptr;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (cmsTagSignature tag : colorants) {
        if (!same) break;
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tag));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tag));
        // A colorant missing on either side counts as different; skipping the conversion needs
        // proof, doing it does not.
        same = a && b && std::fabs(a->X - b->X) < 0.002 && std::fabs(a->Y - b->Y) < 0.002 &&
               std::fabs(a->Z - b->Z) < 0.002;
    }
    if (srgb) cmsCloseProfile(srgb);
    return same && SrgbTrc(p, cmsSigRedTRCTag) && SrgbTrc(p, cmsSigGreenTRCTag) && SrgbTrc(p, cmsSigBlueTRCTag);
}

} // namespace

// Every failure in here leaves the object without a transform instead of throwing. ApplyBgr then
// leaves the pixels as they are, and ApplyCmyk uses plain arithmetic.
ColorTransform::ColorTransform(const unsigned char* icc, std::size_t size, Kind kind)
{
    static const bool quiet = [] {
        cmsSetLogErrorHandler(NoLog);
        return true;
    }();
    (void)quiet;
    // The lower bound also covers the header bytes 16 to 19 read below; the upper one keeps the
    // cast to 32 bits exact.
    if (!icc || size < 132 || size > 0x7fffffff) return;
    cmsHPROFILE in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!in) return;
    // The colour space field of the header (big-endian, at byte 16) as a
    // number: the library hands it back as an enum whatever the file says.
    const std::uint32_t space = std::uint32_t{icc[16]} << 24 | std::uint32_t{icc[17]} << 16 |
                                std::uint32_t{icc[18]} << 8 | icc[19];
    cmsUInt32Number inFormat = 0;
    // inFormat stays 0 when the profile's colour space does not fit the pixels, and no transform
    // is made.
    switch (kind) {
    case Kind::Rgb: inFormat = space == cmsSigRgbData ? TYPE_BGR_8 : 0; break;
    case Kind::Gray: inFormat = space == cmsSigGrayData ? TYPE_GRAY_8 : 0; break;
    case Kind::Cmyk: inFormat = space == cmsSigCmykData ? TYPE_CMYK_8 : 0; break;
    case Kind::CmykInverted: inFormat = space == cmsSigCmykData ? TYPE_CMYK_8_REV : 0; break;
    }
    // A profile for another colour space than the pixels' is ignored, as is sRGB.
    if (inFormat != 0 && !DescribesSrgb(in, space)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (srgb) {
            // The transform keeps what it needs, so both profiles can be closed once it exists.
            transform_ = cmsCreateTransform(in, inFormat, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
            cmsCloseProfile(srgb);
        }
    }
    cmsCloseProfile(in);
}

ColorTransform::~ColorTransform()
{
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Works in place. It is meant for the Rgb and Gray kinds; the CMYK kinds read four bytes a pixel
// and go through ApplyCmyk.
void ColorTransform::ApplyBgr(unsigned char* bgr, int pixels) const
{
    if (!transform_) return;
    if (cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(transform_)) == TYPE_GRAY_8) {
        std::vector<unsigned char> gray(static_cast<std::size_t>(pixels));
        // Grey pixels come as three equal bytes, so one of them, here green, stands for all. The
        // copy is needed because input and output differ in size: writing 3 bytes for each byte
        // read would overrun samples not yet read.
        for (int x = 0; x < pixels; ++x) gray[static_cast<std::size_t>(x)] = bgr[3 * x + 1];
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), gray.data(), bgr, static_cast<cmsUInt32Number>(pixels));
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), bgr, bgr, static_cast<cmsUInt32Number>(pixels));
}

void ColorTransform::ApplyCmyk(const unsigned char* cmyk, unsigned char* bgr, int pixels) const
{
    if (!transform_) {
        CmykToBgr(cmyk, bgr, pixels);
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, bgr, static_cast<cmsUInt32Number>(pixels));
}

// Fills xy with the x, y pairs of red, green, blue and white, in that order. An unknown code
// returns false and leaves xy as it was.
bool CodedColour::SetPrimaries(int code)
{
    // H.273 table 2; unspecified (2) is taken as BT.709 like a picture without a profile.
    static const struct {
        int code;
        double xy[8];
    } kPrimaries[] = {
        {1, {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290}},
        {2, {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290}},
        {4, {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316}},
        {5, {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3290}},
        {6, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}},
        {7, {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}},
        {8, {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316}},
        {9, {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290}},
        {10, {1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3}},
        {11, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}},
        {12, {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}},
        {22, {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290}},
    };
    for (const auto& p : kPrimaries)
        if (p.code == code) {
            std::memcpy(xy, p.xy, sizeof xy);
            return true;
        }
    return false;
}

namespace {

// The decoding curve of an H.273 transfer code; the sRGB curve for codes
// without one of their own (unspecified, and those not met in pictures).
cmsToneCurve* TransferCurve(const CodedColour& c, bool linear)
{
    // A caller that has already undone the transfer curve asks for linear, whatever the code says.
    if (linear || c.transfer == CodedColour::Linear) return cmsBuildGamma(nullptr, 1.0);
    switch (c.transfer) {
    case CodedColour::Bt709:
    case CodedColour::Bt601:
    case CodedColour::Bt2020_10:
    case CodedColour::Bt2020_12: {
        // The inverse of the camera curve V = 1.099 L^0.45 - 0.099 (4.5 L below 0.018).
        const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        // Type 4 takes g, a, b, c, d and gives (aV + b)^g from d upwards and cV below. The two
        // parts meet at V = 0.081, where both give about 0.018.
        return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    case CodedColour::Smpte240: {
        // The same form with other constants; the parts meet at 0.0913, at a light of about
        // 0.0228.
        const double p[5] = {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913};
        return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    case CodedColour::Gamma22: return cmsBuildGamma(nullptr, 2.2);
    case CodedColour::Gamma28: return cmsBuildGamma(nullptr, 2.8);
    case CodedColour::Dci: return cmsBuildGamma(nullptr, 2.6);
    case CodedColour::Gamma:
        // A gamma outside this range is not used, and the sRGB curve below takes its place.
        if (c.gamma > 0.1 && c.gamma < 10) return cmsBuildGamma(nullptr, c.gamma);
        break;
    default: break;
    }
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// An RGB matrix-shaper profile from the numbers; nullptr when they make none.
cmsHPROFILE CodedProfile(const CodedColour& c, bool linear)
{
    // Works on a copy, so that filling in default primaries does not change the caller's colour.
    CodedColour use = c;
    bool any = false;
    // All eight numbers at 0 mean that no primaries were given; BT.709 is used then.
    for (double v : c.xy) any = any || v != 0;
    if (!any) use.SetPrimaries(1);
    // Checks the y of each pair (indexes 1, 3, 5, 7), which the conversion to XYZ divides by.
    // Written as a negation, the test also refuses NaN.
    for (int i = 1; i < 8; i += 2)
        if (!(use.xy[i] > 1e-6 && use.xy[i] <= 1)) return nullptr; // y of 0 has no XYZ
    const cmsCIExyY white{use.xy[6], use.xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries{{use.xy[0], use.xy[1], 1.0}, {use.xy[2], use.xy[3], 1.0},
                                    {use.xy[4], use.xy[5], 1.0}};
    cmsToneCurve* curve = TransferCurve(use, linear);
    if (!curve) return nullptr;
    // One curve serves all three channels. The profile stores its own copies, so it is freed once,
    // after the profile is made.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

// The same as ICC data, for ColorTransform.
std::vector<unsigned char> CodedIcc(const CodedColour& c)
{
    std::vector<unsigned char> icc;
    cmsHPROFILE p = CodedProfile(c, false);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, asks for the size; the second writes. A failure of either
    // gives an empty result, which ColorTransform takes as no profile.
    if (p && cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        icc.resize(size);
        if (!cmsSaveProfileToMem(p, icc.data(), &size)) icc.clear();
    }
    if (p) cmsCloseProfile(p);
    return icc;
}

// The HDR route of DeepRows builds no ColorTransform, whose constructor would otherwise silence
// the library, so it is done here too.
void QuietLcms()
{
    static const bool quiet = (cmsSetLogErrorHandler(NoLog), true);
    (void)quiet;
}

// The SDR reference white of HDR pictures (ITU-R BT.2408), and where the
// roll-off of brighter light begins, relative to it.
constexpr double kSdrWhiteNits = 203;
constexpr double kKnee = 0.8;

// SMPTE ST 2084: signal 0..1 to cd/m².
double PqToNits(double e)
{
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::max(e, 0.0), 1 / m2);
    // Signal 1 gives p = 1, and as 1 - c1 equals c2 - c3 the fraction is 1 and the result 10000.
    // Small signals make p - c1 negative, which the max turns into 0.
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// ITU-R BT.2100 HLG: signal 0..1 to scene light 0..1.
double HlgToScene(double e)
{
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::max(e, 0.0);
    // Both parts give 1/12 at the signal 0.5, so the curve has no step there.
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

// Light above the knee approaches 1 without reaching it; the slope stays 1
// at the knee, so nothing below it changes.
double RollOff(double m)
{
    // Examples: 0.5 stays 0.5; 1.0 gives 0.8 + 0.2 * 0.2 / 0.4 = 0.9; 4.0 gives 0.8 + 0.2 * 3.2 /
    // 3.4, about 0.988.
    if (m <= kKnee) return m;
    const double t = m - kKnee;
    return kKnee + (1 - kKnee) * t / (t + (1 - kKnee));
}

} // namespace

// An ICC profile wins over colour numbers, even HDR ones; without either the samples count as
// sRGB. Exactly one of linearToSrgb_ and sdr_ is set, and hdr_ tells ToBgr which.
DeepRows::DeepRows(int channels, int maxValue, const PictureColour& colour)
    : channels_(channels), maxValue_(maxValue > 0 ? maxValue : 255),
      hdr_(colour.icc.empty() && colour.coded && colour.numbers.Hdr()), transfer_(colour.numbers.transfer)
{
    QuietLcms();
    if (hdr_) {
        // The profile is linear because ToBgr undoes the PQ or HLG curve itself, before the
        // roll-off.
        cmsHPROFILE in = CodedProfile(colour.numbers, true);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (in && srgb)
            linearToSrgb_ = cmsCreateTransform(in, TYPE_RGB_FLT, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        if (in) cmsCloseProfile(in);
        if (srgb) cmsCloseProfile(srgb);
        // ToBgr has no other way for HDR samples, so construction fails here instead of leaving a
        // null transform.
        if (!linearToSrgb_) throw std::bad_alloc();
    } else if (!colour.icc.empty()) {
        sdr_ = std::make_unique<ColorTransform>(colour.icc.data(), colour.icc.size(),
                                                colour.gray ? ColorTransform::Kind::Gray : ColorTransform::Kind::Rgb);
    } else if (colour.coded) {
        const std::vector<unsigned char> icc = CodedIcc(colour.numbers);
        sdr_ = std::make_unique<ColorTransform>(icc.data(), icc.size(), ColorTransform::Kind::Rgb);
    } else {
        // An empty transform changes nothing; having one spares ToBgr a null test.
        sdr_ = std::make_unique<ColorTransform>();
    }
}

DeepRows::~DeepRows()
{
    if (linearToSrgb_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(linearToSrgb_));
}

// Converts one row of packed RGB or RGBA samples to BGR. work is the caller's scratch space, so it
// can be reused from row to row; just the HDR route fills it.
void DeepRows::ToBgr(const void* samples, unsigned char* bgr, int pixels, std::vector<float>& work) const
{
    const int c = channels_;
    const auto* s8 = static_cast<const unsigned char*>(samples);
    const auto* s16 = static_cast<const std::uint16_t*>(samples);
    // A maximum of 255 means one byte a sample; any other means 16-bit samples.
    const bool bytes = maxValue_ == 255;
    const std::uint32_t max = static_cast<std::uint32_t>(maxValue_);
    auto to8 = [&](std::size_t i) -> unsigned {
        if (bytes) return s8[i];
        const std::uint32_t v = std::min<std::uint32_t>(s16[i], max);
        // Scales with rounding: at 10 bits, 512 of 1023 gives (130560 + 511) / 1023 = 128. Samples
        // above the maximum were clamped first, so the result stays within 255.
        return (v * 255 + max / 2) / max;
    };
    if (!hdr_) {
        for (int x = 0; x < pixels; ++x) {
            const std::size_t i = static_cast<std::size_t>(x) * c;
            unsigned char* d = bgr + 3 * static_cast<std::size_t>(x);
            const unsigned r = to8(i), g = to8(i + 1), b = to8(i + 2);
            if (c == 4) {
                const unsigned a = to8(i + 3);
                d[0] = OverWhite(b, a);
                d[1] = OverWhite(g, a);
                d[2] = OverWhite(r, a);
            } else {
                d[0] = static_cast<unsigned char>(b);
                d[1] = static_cast<unsigned char>(g);
                d[2] = static_cast<unsigned char>(r);
            }
        }
        sdr_->ApplyBgr(bgr, pixels);
        return;
    }
    work.resize(static_cast<std::size_t>(pixels) * 3);
    const double scale = 1.0 / maxValue_;
    for (int x = 0; x < pixels; ++x) {
        const std::size_t i = static_cast<std::size_t>(x) * c;
        double rgb[3];
        for (int k = 0; k < 3; ++k) {
            // From here on 1.0 means the SDR white of 203 cd/m² for PQ; HLG gets to that scale
            // with the gain below.
            const double e = (bytes ? s8[i + k] : s16[i + k]) * scale;
            rgb[k] = transfer_ == CodedColour::Pq ? PqToNits(e) / kSdrWhiteNits : HlgToScene(e);
        }
        if (transfer_ == CodedColour::Hlg) {
            // The reference display of 1000 cd/m², system gamma 1.2.
            const double ys = 0.2627 * rgb[0] + 0.6780 * rgb[1] + 0.0593 * rgb[2];
            // Multiplying by ys^0.2 gives grey the overall power of 1.2. The HLG signal 0.75 is
            // scene light of about 0.265, which becomes about 203 cd/m², or 1.0 here. Black is
            // kept apart and gets a gain of 0.
            const double gain = ys > 0 ? 1000 * std::pow(ys, 0.2) / kSdrWhiteNits : 0;
            for (double& v : rgb) v *= gain;
        }
        const double m = std::max({rgb[0], rgb[1], rgb[2]});
        // One factor, taken from the brightest channel, scales all three, which keeps their ratios
        // and so the hue. With a brightest value of 1.0 the pixel is multiplied by 0.9.
        const double k = m > kKnee ? RollOff(m) / m : 1.0;
        for (int j = 0; j < 3; ++j) work[3 * static_cast<std::size_t>(x) + j] = static_cast<float>(std::max(rgb[j] * k, 0.0));
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(linearToSrgb_), work.data(), bgr, static_cast<cmsUInt32Number>(pixels));
    if (c == 4)
        for (int x = 0; x < pixels; ++x) {
            // Alpha is applied after the conversion, unlike on the SDR route, so the white
            // background is plain sRGB white and is not dimmed by the roll-off.
            const unsigned a = to8(static_cast<std::size_t>(x) * 4 + 3);
            unsigned char* d = bgr + 3 * static_cast<std::size_t>(x);
            for (int j = 0; j < 3; ++j) d[j] = OverWhite(d[j], a);
        }
}

} // namespace decode
