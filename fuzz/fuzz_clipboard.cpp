// Taking a picture from the clipboard: the input becomes clipboard contents
// with up to four formats (ClipboardInput.h). A PictureError is a refusal;
// any other exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>

#include "ClipboardInput.h"
#include "FuzzSupport.h"
#include "PictureIO.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QMimeData mime;
    clipinput::Fill(mime, data, size);
    const DecodeBudget budget(kFuzzMaxPixels * 3);
    try {
        const Bitmap24 b = BitmapFromMimeData(mime);
        if (b.Empty() || b.ByteSize() != static_cast<std::size_t>(b.Width()) * b.Height() * 3) std::abort();
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort();
    }
    return 0;
}
