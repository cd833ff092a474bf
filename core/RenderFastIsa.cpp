// The row kernels, compiled once per instruction set, and the choice among
// them. Only the functions defined between a target push and pop use that
// set; the processor's support is checked at run time (Supported) before any
// of them is called.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ColorWeights.h"
#include "RenderFastInternal.h"
#include "RenderFastSimd.h"

namespace renderfast {

namespace scalar {
using S = SimdScalar;
#include "RenderFastKernels.inc"
} // namespace scalar

#ifdef PELMORA_SIMD_X86
namespace sse2 {
using S = SimdSse2;
#include "RenderFastKernels.inc"
} // namespace sse2
#endif

#ifdef PELMORA_SIMD_AVX
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
using S = SimdAvx2;
#include "RenderFastKernels.inc"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512dq,avx512vl")
namespace avx512 {
using S = SimdAvx512;
#include "RenderFastKernels.inc"
} // namespace avx512
#pragma GCC pop_options
#endif

const KernelSet* CompiledKernels(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Scalar: return &scalar::kKernels;
#ifdef PELMORA_SIMD_X86
    case SimdLevel::Sse2: return &sse2::kKernels;
#endif
#ifdef PELMORA_SIMD_AVX
    case SimdLevel::Avx2: return &avx2::kKernels;
    case SimdLevel::Avx512: return &avx512::kKernels;
#endif
    default: return nullptr;
    }
}

namespace {

bool Supported(SimdLevel level)
{
    if (!CompiledKernels(level)) return false;
#if defined(__x86_64__) || defined(__i386__)
    switch (level) {
    case SimdLevel::Avx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
    default: return true;
    }
#else
    return true;
#endif
}

std::atomic<int> g_level{-1};

} // namespace

std::vector<SimdLevel> AvailableSimdLevels()
{
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
        if (Supported(l)) levels.push_back(l);
    return levels;
}

const char* SimdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Sse2: return "sse2";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
    }
    return "?";
}

namespace {

// The widest supported set, or the widest not above PELMORA_SIMD's (scalar,
// sse2, avx2 or avx512), so that a narrower machine's path can be measured.
SimdLevel StartLevel()
{
    const std::vector<SimdLevel> levels = AvailableSimdLevels();
    SimdLevel chosen = levels.back();
    const char* cap = std::getenv("PELMORA_SIMD");
    if (!cap || !*cap) return chosen;
    for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
        if (std::strcmp(cap, SimdLevelName(l)) == 0) {
            chosen = levels.front();
            for (SimdLevel a : levels)
                if (a <= l) chosen = a;
        }
    return chosen;
}

} // namespace

SimdLevel ActiveSimdLevel()
{
    int l = g_level.load();
    if (l < 0) {
        l = static_cast<int>(StartLevel());
        g_level.store(l);
    }
    return static_cast<SimdLevel>(l);
}

bool SetSimdLevel(SimdLevel level)
{
    if (!Supported(level)) return false;
    g_level.store(static_cast<int>(level));
    return true;
}

const KernelSet& ActiveKernels() { return *CompiledKernels(ActiveSimdLevel()); }

} // namespace renderfast
