#pragma once
// Random bytes from the kernel's generator, for keys, salts and the seeding of the suite's own generators.

#include <cstddef>

namespace sv {

// Fills `length` bytes from the kernel's cryptographic random generator. Returns false only when the kernel
// cannot give any (a system without the generator); the buffer content is then undefined.
bool GetSystemRandom(void* buffer, std::size_t length);

} // namespace sv
