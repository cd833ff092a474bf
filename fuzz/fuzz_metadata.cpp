// Reading the facts of a picture. The first byte picks the file type (or a
// bare EXIF block), the rest is the file. A PictureError is a refusal; any
// other exception, a crash, a hang or a sanitizer report is a finding, and
// so is a text that comes out uncleaned or unbounded.
#include <cstdint>
#include <cstdlib>

#include "Formats.h"
#include "FuzzSupport.h"
#include "Metadata.h"
#include "PictureIO.h"

namespace {

constexpr int kTypes[] = {PicBmp, PicJpg, PicTif, PicGif, PicPng, PicWebp, PicAvif, PicHeic, PicJxl};

void CheckText(const std::string& s)
{
    if (s.size() > 200 || CleanText(s) != s) std::abort();
}

void Check(const PictureFacts& f)
{
    for (const std::string* s : {&f.taken, &f.make, &f.model, &f.lens, &f.colour}) CheckText(*s);
    for (const FactLine& line : FactLines(f))
        if (line.value.empty() || CleanText(line.value, 1000) != line.value) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const unsigned pick = data[0];
    ++data, --size;
    if (pick >= std::size(kTypes)) {
        PictureFacts f;
        ReadExifFacts(data, size, f);
        Check(f);
        return 0;
    }
    try {
        Check(ReadPictureFactsData(Bytes(data, size), kTypes[pick]));
    } catch (const PictureError& e) {
        if (!*e.what()) std::abort(); // every refusal has a message
    }
    return 0;
}
