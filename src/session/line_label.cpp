#include "session/line_label.h"

namespace VelmarToolSet {

std::string LineLabel(int line) { return "COM" + std::to_string(line + 1); }

std::string LineLabelWithDevice(int line, const std::string& device) {
    return LineLabel(line) + " (" + device + ")";
}

}  // namespace VelmarToolSet
