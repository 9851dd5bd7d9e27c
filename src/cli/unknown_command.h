#pragma once
// What the tool says to a command word it does not know.
#include <string>
#include <vector>

namespace cli {

// "unknown command 'upgrad' — did you mean upgrade?" when one command is at most two
// edits away (the closest; the first listed on a tie), else "unknown command 'xyz'"
// followed by the list of commands.
std::string UnknownCommandText(const std::string& given, const std::vector<std::string>& commands);

}  // namespace cli
