#include "serial/port_arguments.h"

#include <filesystem>
#include <system_error>

#include "serial/port_discovery.h"

namespace VelmarToolSet {

namespace {

// The device file a name leads to: links followed, "." and ".." gone. A name that leads
// nowhere (a dangling link, a missing device) stands for itself.
std::string DeviceOf(const std::string& name, const std::string& root) {
    const std::string path = ResolvePortName(name, root);
    std::error_code error;
    const std::filesystem::path device = std::filesystem::weakly_canonical(path, error);
    return error ? path : device.string();
}

}  // namespace

std::string PortNameProblem(const std::string& name) {
    if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return "an empty or blank name is no port";
    // The blank check above has found a character by now, so name[0] exists.
    if (name[0] == '-') return "\"" + name + "\" is no port name (an option in its place?)";
    return "";
}

std::string PortArgumentsProblem(const std::vector<std::string>& names, const std::string& root) {
    std::vector<std::string> devices;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string problem = PortNameProblem(names[i]);
        if (!problem.empty()) return "--port: " + problem;
        devices.push_back(DeviceOf(names[i], root));
        for (size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            return "--port " + names[j] + " and --port " + names[i] + " are the same port (" + devices[i] + ")";
        }
    }
    return "";
}

}  // namespace VelmarToolSet
