// Opening a picture: the bytes go through the io layer's decoder for the type
// that the file name extension PELMORA_FUZZ_EXT selects. A PictureError is a
// refusal, the expected outcome for most inputs; any other exception, a crash
// or a sanitizer report is a finding. The rows a decoder hands out early are
// read as the window's first view reads them, and must grow to the whole
// picture and end once.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"
#include "FuzzSupport.h"
#include "PictureIO.h"

namespace {
int g_type = PicNone;
volatile unsigned g_sink; // keeps the reads of the rows

class RowCheck : public Progress {
public:
    bool Step(std::int64_t, std::int64_t) override { return true; }
    void RowsDone(const Bitmap24& picture, int rows) override
    {
        if (rows <= reported || rows > picture.Height() || ends != 0) std::abort();
        for (int y = reported; y < rows; ++y)
            for (std::size_t x = 0; x < picture.Stride(); ++x) sum += picture.ScanLine(y)[x];
        reported = rows;
    }
    void RowsEnd() override { ++ends; }

    int reported = 0;
    int ends = 0;
    unsigned sum = 0;
};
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
    RowCheck rows;
    try {
        const Bitmap24 b = DecodePictureData(Bytes(data, size), g_type, &rows);
        const std::int64_t pixels = std::int64_t{b.Width()} * b.Height();
        // A picture that decodes is whole, 24-bit and within the limits.
        if (b.Width() <= 0 || b.Height() <= 0 || b.Width() > MaxPictureSide || b.Height() > MaxPictureSide ||
            pixels > kFuzzMaxPixels || b.ByteSize() != static_cast<std::size_t>(pixels) * 3)
            std::abort();
        if (rows.reported != 0 && (rows.reported != b.Height() || rows.ends != 1)) std::abort();
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort(); // every refusal has a message
    }
    if (rows.reported != 0 && rows.ends != 1) std::abort();
    g_sink = rows.sum;
    return 0;
}
