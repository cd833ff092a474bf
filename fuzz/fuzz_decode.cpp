// Opening a picture: the bytes go through the io layer's decoder for the type
// that the file name extension PELMORA_FUZZ_EXT selects. A PictureError is a
// refusal, the expected outcome for most inputs; any other exception, a crash
// or a sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Formats.h"
#include "FuzzSupport.h"
#include "PictureIO.h"

namespace {
int g_type = PicNone;
const char* g_format = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietQt();
    g_type = OpenPictureType(QStringLiteral("fuzz." PELMORA_FUZZ_EXT));
    // Qt readers that tell a picture's size, to skip huge ones; the others have none here.
    static const char* const formats[] = {nullptr, nullptr, "bmp", "jpeg", "tiff", "gif", "png", "webp", "", "", ""};
    if (g_type == PicNone) std::abort();
    g_format = formats[g_type];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Bytes(data, size);
    if (*g_format && TooBigToFuzz(bytes, g_format)) return 0; // skipped
    try {
        // Without a Qt reader to tell the size, the decoder itself refuses
        // pictures over the fuzzing size from their header.
        std::optional<DecodeBudget> budget;
        if (!*g_format) budget.emplace(kFuzzMaxPixels * 3);
        const Bitmap24 b = DecodePictureData(bytes, g_type);
        const std::int64_t pixels = std::int64_t{b.Width()} * b.Height();
        // A picture that decodes is whole, 24-bit and within the limits.
        if (b.Width() <= 0 || b.Height() <= 0 || b.Width() > MaxPictureSide || b.Height() > MaxPictureSide ||
            pixels > MaxPicturePixels || b.ByteSize() != static_cast<std::size_t>(pixels) * 3)
            std::abort();
    } catch (const PictureOverBudget&) {
        return 0; // skipped
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort(); // every refusal has a message
    }
    return 0;
}
