// Whether the sixteen-byte paths are built: with SSE2, unless the build asks
// for the plain paths (cmake -DKAFLO_SIMD=OFF), which every other machine
// (the web page's) takes. Each sixteen-byte path has its plain one beside it.
#pragma once

#if defined(__SSE2__) && !defined(KAFLO_PLAIN_PATHS)
#define KAFLO_SSE2 1
#include <emmintrin.h>
#else
#define KAFLO_SSE2 0
#endif
