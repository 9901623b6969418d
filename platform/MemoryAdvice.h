#pragma once
// Hints to the kernel about how a buffer will be used.

#include <cstddef>

namespace sv {

// Asks for large pages in the part of a freshly allocated, not yet written buffer that spans whole large
// pages. Filling a buffer of hundreds of megabytes then takes one page fault per 2 MiB instead of one per
// 4 KiB, which is most of the time it costs. A refused hint changes nothing.
void AdviseLargePages(void* Data, std::size_t Size);

} // namespace sv
