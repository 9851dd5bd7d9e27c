#pragma once
// Why a line's port did not open, in words an operator can act on.
#include <string>

namespace VelmarToolSet {

// Why line `line`'s port does not open, as ": reason" (empty when it opens now or the
// system gives no reason). Call it after the worker has released the port.
std::string OpenFailureReason(int line);

}  // namespace VelmarToolSet
