#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <limits>

#include "platform/system_random.h"

namespace platform {

void FillFromSystemRandom(void* buffer, size_t size) {
    if (size > std::numeric_limits<ULONG>::max()) throw std::runtime_error("too many random bytes asked for");
    const NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw std::runtime_error("no random bytes from the system (BCryptGenRandom failed)");
}

}  // namespace platform
