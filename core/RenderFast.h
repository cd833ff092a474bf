// The display passes behind RenderView (Render.h), computed a row at a time:
// weights once per display column and row, SIMD lanes over neighbouring
// pixels or bytes, rows shared out over the processor's cores. They give the
// same bytes as the per-pixel kernels of core/reference, which stay the
// reference.
//
// Settings for tests and benchmarks; the viewer uses the defaults.
#pragma once
#include <vector>

#include "Bitmap24.h"

namespace renderfast {

enum class SimdLevel { Scalar, Sse2, Avx2, Avx512 };

// The levels this build can run on this processor, lowest first.
std::vector<SimdLevel> AvailableSimdLevels();
const char* SimdLevelName(SimdLevel level);

// The level in use: the highest available one unless set otherwise. Setting a
// level that is not available keeps the current one and returns false.
SimdLevel ActiveSimdLevel();
bool SetSimdLevel(SimdLevel level);

// Threads a pass may use: 0 (the default) means one per processor core.
void SetThreadCount(int threads);
int ThreadCount();

// The luma mean and population standard deviation of a picture, exactly as
// CalcAve defines them (0 and 0 for an empty picture).
void LumaStatistics(const Bitmap24& src, double& ave, double& sigma);

} // namespace renderfast
