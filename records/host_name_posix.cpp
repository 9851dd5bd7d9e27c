/*
 * Asks gethostname, holding back the buffer's last byte so that the name ends in a zero.
 */
#include <unistd.h>

#include "records/host_name.h"

namespace records {

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace records
