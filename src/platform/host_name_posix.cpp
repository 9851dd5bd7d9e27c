#include <unistd.h>

#include <climits>

#include "platform/host_name.h"

namespace platform {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;  // a name cut at the buffer's end still ends in the zero left there
}

}  // namespace platform
