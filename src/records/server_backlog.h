#pragma once
// What a station's file holds that the line's records server does not, and the one place
// its line for the operator is made (the CLI's summary, the window's status bar).
#include <cstddef>
#include <string>

namespace records {

struct ServerBacklog {
    size_t waiting = 0;  // units that go up when the server takes them
    size_t refused = 0;  // units the server refused for what they hold: sent again only on request
};

// "Records waiting for the records server: N", and the refused units when there are any.
std::string ServerBacklogText(const ServerBacklog& backlog);

}  // namespace records
