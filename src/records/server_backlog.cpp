/*
 * Words the backlog as one line: the waiting count even at zero, the refused count only above
 * zero.
 */
#include "records/server_backlog.h"

namespace records {

std::string ServerBacklogText(const ServerBacklog& backlog) {
    std::string text = "Records waiting for the records server: " + std::to_string(backlog.waiting);
    if (backlog.refused > 0) text += "; refused by the records server: " + std::to_string(backlog.refused);
    return text;
}

}  // namespace records
