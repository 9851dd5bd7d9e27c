#pragma once
#include <string>

namespace records {

// This computer's name (the default station name), "" when the system gives none.
std::string HostName();

}  // namespace records
