#include "serial/com_port_name.h"
#include "serial/port_arguments.h"

namespace VelmarToolSet {

std::string PortDeviceOf(const std::string& name, const std::string& root) {
    (void)root;  // COM port names live in the system's device namespace, not in folders
    return ComPortOpenName(name);
}

}  // namespace VelmarToolSet
