// What the benchmarks that run the program's own code share: the test
// picture as a bitmap, and the median of timed rounds.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchPicture.h"
#include "Bitmap24.h"

namespace bench {

inline Bitmap24 PictureBitmap()
{
    const std::vector<unsigned char> px = MakePicture(kPictureW, kPictureH);
    Bitmap24 bm(kPictureW, kPictureH);
    std::memcpy(bm.Bits(), px.data(), px.size());
    return bm;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench
