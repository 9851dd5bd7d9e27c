#pragma once
// Bytes from the operating system's random source (Linux: getrandom; Windows:
// BCryptGenRandom), for identifiers that must not repeat across stations.
#include <cstddef>
#include <stdexcept>

namespace platform {

// Fills `size` bytes; throws std::runtime_error when the system gives none.
void FillFromSystemRandom(void* buffer, size_t size);

}  // namespace platform
