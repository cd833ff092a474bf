// The row kernels, compiled once per instruction set. Only the functions
// defined between a target push and pop use that set; the processor's support
// is checked at run time (RenderFast.cpp) before any of them is called.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

} // namespace renderfast
