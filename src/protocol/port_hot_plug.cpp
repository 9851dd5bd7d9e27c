#include "protocol/port_hot_plug.h"

#include "protocol/line_manager.h"
#include "protocol/pccom_line_manager.h"

namespace VelmarToolSet {

std::vector<int> AddPluggedInPorts() {
    auto* manager = dynamic_cast<PCCOMLineManager*>(&TheLineManager());
    return manager ? manager->AddNewPorts() : std::vector<int>{};
}

}  // namespace VelmarToolSet
