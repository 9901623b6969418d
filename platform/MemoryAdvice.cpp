/*
 * Rounds a buffer inwards to 2 MiB boundaries, leaving smaller buffers unadvised.
 */
#include "platform/MemoryAdvice.h"

#include <sys/mman.h>

#include <cstdint>

namespace sv {

void AdviseLargePages(void* Data, std::size_t Size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(Data);
  // A buffer from 3 to 9 MiB is advised from 4 to 8.
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + Size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace sv
