/*
 * Routes each request to the in-memory maker, which gets no link path, or to the system's.
 */
#include "sim/cable_end.h"

#include "sim/memory_port.h"

namespace VelmarToolSet {

std::unique_ptr<CableEnd> MakeCableEnd(CableKind kind, const std::string& linkPath) {
    if (kind == CableKind::InMemory) return MakeMemoryCableEnd();
    return MakeSystemCableEnd(linkPath);
}

}  // namespace VelmarToolSet
