#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_random.h"

namespace platform {

void FillFromSystemRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error(std::string("no random bytes from the system: ") + std::strerror(errno));
        filled += static_cast<size_t>(got);
    }
}

}  // namespace platform
