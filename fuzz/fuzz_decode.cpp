// Opening a picture: the bytes go through the io layer's decoder for the type
// that the file name extension PELMORA_FUZZ_EXT selects. A PictureError is a
// refusal, the expected outcome for most inputs; any other exception, a crash
// or a sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"
#include "FuzzSupport.h"
#include "PictureIO.h"

namespace {
int g_type = PicNone;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietQt();
    g_type = OpenPictureType(QStringLiteral("fuzz." PELMORA_FUZZ_EXT));
    if (g_type == PicNone) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DecodeBudget budget(kFuzzMaxPixels * 3);
    try {
        const Bitmap24 b = DecodePictureData(Bytes(data, size), g_type);
        const std::int64_t pixels = std::int64_t{b.Width()} * b.Height();
        // A picture that decodes is whole, 24-bit and within the limits.
        if (b.Width() <= 0 || b.Height() <= 0 || b.Width() > MaxPictureSide || b.Height() > MaxPictureSide ||
            pixels > kFuzzMaxPixels || b.ByteSize() != static_cast<std::size_t>(pixels) * 3)
            std::abort();
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort(); // every refusal has a message
    }
    return 0;
}
