#pragma once
// The check of every --port value of the tool (VelmarToolSet::PortNameProblem): an empty
// or blank name, or an option in the name's place, is a usage error. Header-only.
#include <string>

#include <CLI/CLI.hpp>

#include "serial/port_arguments.h"

namespace cli {

inline CLI::Validator PortNameCheck() {
    return CLI::Validator([](const std::string& name) { return VelmarToolSet::PortNameProblem(name); }, "PORT");
}

}  // namespace cli
