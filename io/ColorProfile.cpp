#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "DecodeInternal.h"

namespace decode {

namespace {

void NoLog(cmsContext, cmsUInt32Number, const char*) {}

double SrgbCurve(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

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
    if (space == cmsSigGrayData) return SrgbTrc(p, cmsSigGrayTRCTag);
    if (space != cmsSigRgbData || !cmsIsMatrixShaper(p)) return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool same = srgb != nullptr;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (cmsTagSignature tag : colorants) {
        if (!same) break;
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tag));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tag));
        same = a && b && std::fabs(a->X - b->X) < 0.002 && std::fabs(a->Y - b->Y) < 0.002 &&
               std::fabs(a->Z - b->Z) < 0.002;
    }
    if (srgb) cmsCloseProfile(srgb);
    return same && SrgbTrc(p, cmsSigRedTRCTag) && SrgbTrc(p, cmsSigGreenTRCTag) && SrgbTrc(p, cmsSigBlueTRCTag);
}

} // namespace

ColorTransform::ColorTransform(const unsigned char* icc, std::size_t size, Kind kind)
{
    static const bool quiet = [] {
        cmsSetLogErrorHandler(NoLog);
        return true;
    }();
    (void)quiet;
    if (!icc || size < 132 || size > 0x7fffffff) return;
    cmsHPROFILE in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!in) return;
    // The colour space field of the header (big-endian, at byte 16) as a
    // number: the library hands it back as an enum whatever the file says.
    const std::uint32_t space = std::uint32_t{icc[16]} << 24 | std::uint32_t{icc[17]} << 16 |
                                std::uint32_t{icc[18]} << 8 | icc[19];
    cmsUInt32Number inFormat = 0;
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

void ColorTransform::ApplyBgr(unsigned char* bgr, int pixels) const
{
    if (!transform_) return;
    if (cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(transform_)) == TYPE_GRAY_8) {
        std::vector<unsigned char> gray(static_cast<std::size_t>(pixels));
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

} // namespace decode
