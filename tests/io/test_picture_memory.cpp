// The platform's picture memory: every block goes back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "PictureMemory.h"
#include "PixelMemory.h"

namespace {

// Anonymous resident memory of this process in KiB, -1 when unknown.
long RssAnonKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

struct HooksRestored {
    PixelMemoryHooks saved = PixelMemory;
    ~HooksRestored()
    {
        DropSparePicture();
        PixelMemory = saved;
    }
};

} // namespace

// A spare handed to a smaller picture used to go back short by its tail,
// which stayed mapped and resident once per hand-out.
TEST(PictureMemory, AlternatingSizesLeaveNothingResident)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow of the blocks is resident too; the plain builds measure this";
#endif
    if (RssAnonKiB() < 0) GTEST_SKIP() << "no RssAnon in /proc/self/status";
    const HooksRestored restore;
    const struct {
        const char* name;
        PictureMemoryOptions options;
    } cases[] = {
        {"defaults", {}},
        {"no huge pages, no prefault", {false, false, true}},
    };
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallPictureMemory(c.options);
        DropSparePicture();
        const long before = RssAnonKiB();
        for (int i = 0; i < 40; ++i) {
            const std::size_t bytes = (i % 2 == 0 ? 36 : 33) * kMiB;
            void* p = AllocatePixels(bytes);
            std::memset(p, i + 1, bytes);
            ReleasePixels(p, bytes);
        }
        // The spare may stay while pictures come; it goes when asked.
        EXPECT_LE(SparePictureBytes(), 38 * kMiB);
        DropSparePicture();
        EXPECT_EQ(SparePictureBytes(), 0u);
        const long after = RssAnonKiB();
        EXPECT_LT(after - before, 4 * 1024) << "resident before " << before << " KiB, after " << after << " KiB";
    }
}
