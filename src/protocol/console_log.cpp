#include "protocol/console_log.h"

namespace VelmarToolSet {

namespace {

// Position of the first '\n' at or after `from` in log + chunk, without joining them.
size_t FindLineFeed(const std::string& log, const std::string& chunk, size_t from) {
    if (from < log.size()) {
        const size_t found = log.find('\n', from);
        if (found != std::string::npos) return found;
        from = log.size();
    }
    const size_t found = chunk.find('\n', from - log.size());
    return found == std::string::npos ? found : log.size() + found;
}

}  // namespace

size_t AppendConsoleText(std::string& log, const std::string& chunk, size_t limit) {
    const size_t total = log.size() + chunk.size();
    if (total <= limit) {
        log += chunk;
        return 0;
    }
    const size_t cut = total - limit;  // this many bytes must go at least
    const char beforeCut = cut - 1 < log.size() ? log[cut - 1] : chunk[cut - 1 - log.size()];
    size_t keepFrom = cut;
    if (beforeCut != '\n') {
        const size_t lineFeed = FindLineFeed(log, chunk, cut);
        if (lineFeed != std::string::npos && lineFeed + 1 < total) keepFrom = lineFeed + 1;
    }
    // Only the kept part is copied, so a chunk larger than the limit never lands whole in
    // the log first.
    if (keepFrom >= log.size()) {
        log.assign(chunk, keepFrom - log.size(), std::string::npos);
    } else {
        log.erase(0, keepFrom);
        log += chunk;
    }
    return keepFrom;
}

}  // namespace VelmarToolSet
