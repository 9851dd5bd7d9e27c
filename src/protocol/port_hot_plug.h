#pragma once
// Adapters plugged in while the program runs become new lines of the line manager.
#include <vector>

namespace VelmarToolSet {

// Looks for serial ports that appeared since the line manager was made (or since the last
// call) and adds a line for each one whose stable name no line has yet; an adapter that
// comes back into a socket that already has a line gets no new line (its line reopens it).
// Returns the indices of the added lines, in order; empty when nothing is new or the line
// manager in use cannot grow (simulated lines). Call it at most about once a second, from
// the thread that drives the sessions.
std::vector<int> AddPluggedInPorts();

}  // namespace VelmarToolSet
