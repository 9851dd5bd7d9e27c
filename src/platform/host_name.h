#pragma once
// The name of the machine the program runs on: the station's name where no other is given.
#include <string>

namespace platform {

// The system's host name as UTF-8; "" when the system gives none.
std::string HostName();

}  // namespace platform
