#pragma once
// The records file's default place on Linux, from the environment's values.
#include <string>

namespace records {

// The default path for these environment values (either may be null or empty); the
// folder is created (private to the user) if missing. "" when there is no home at all.
std::string DefaultRecordsPath(const char* xdgDataHome, const char* home);

}  // namespace records
