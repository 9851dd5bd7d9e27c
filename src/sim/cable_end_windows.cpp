#include "sim/cable_end.h"

#include "sim/memory_port.h"

namespace VelmarToolSet {

// Windows has no pseudo-terminals: its simulated receivers sit on in-memory lines.
std::unique_ptr<CableEnd> MakeSystemCableEnd(const std::string& /*linkPath*/) { return MakeMemoryCableEnd(); }

}  // namespace VelmarToolSet
