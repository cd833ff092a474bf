// The decoders' colour management, kept apart from their reading of files.
#pragma once
#include <cstddef>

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

} // namespace decode
