#include <filesystem>
#include <system_error>

#include "serial/port_arguments.h"
#include "serial/port_discovery.h"

namespace VelmarToolSet {

// Links followed, "." and ".." gone. A name that leads nowhere (a dangling link, a
// missing device) stands for itself.
std::string PortDeviceOf(const std::string& name, const std::string& root) {
    const std::string path = ResolvePortName(name, root);
    std::error_code error;
    const std::filesystem::path device = std::filesystem::weakly_canonical(path, error);
    return error ? path : device.string();
}

}  // namespace VelmarToolSet
