#include "protocol/port_hot_plug.h"

namespace VelmarToolSet {

std::vector<int> AddPluggedInPorts() { return {}; }

}  // namespace VelmarToolSet
