/*
 * Fills a caller's buffer by asking the kernel again until no byte is missing.
 */
#include "platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace sv {

bool GetSystemRandom(void* buffer, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // Flags of 0 make the call wait until the generator is seeded.
    const ssize_t n = ::getrandom(bytes, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace sv
