/*
 * Checks the --port values in the order given and returns the first problem as text, resolving a
 * name to its device only once its own check has passed.
 */
#include "serial/port_arguments.h"

namespace VelmarToolSet {

std::string PortNameProblem(const std::string& name) {
    if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return "an empty or blank name is no port";
    // A name without characters has already returned above, so name[0] exists.
    if (name[0] == '-') return "\"" + name + "\" is no port name (an option in its place?)";
    return "";
}

std::string PortArgumentsProblem(const std::vector<std::string>& names, const std::string& root) {
    std::vector<std::string> devices;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string problem = PortNameProblem(names[i]);
        if (!problem.empty()) return "--port: " + problem;
        devices.push_back(PortDeviceOf(names[i], root));
        // devices holds one entry per name up to i, so both vectors share an index.
        for (size_t j = 0; j < i; ++j) {
            if (devices[j] != devices[i]) continue;
            return "--port " + names[j] + " and --port " + names[i] + " are the same port (" + devices[i] + ")";
        }
    }
    return "";
}

}  // namespace VelmarToolSet
