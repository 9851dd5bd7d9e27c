/*
 * Answers a mistyped command with either the nearest known one or the whole list, by measuring the
 * edit distance from the given word to each command.
 */
#include "cli/unknown_command.h"

#include <algorithm>
#include <numeric>

namespace cli {
namespace {

constexpr size_t kMostEditsForASuggestion = 2;

// Levenshtein distance: insertions, deletions and substitutions of one byte.
size_t EditDistance(const std::string& from, const std::string& to) {
    // Two rows are enough: previous[j] is the distance from the first i - 1 bytes of `from` to the
    // first j of `to`, so it starts as 0, 1, 2 and so on.
    std::vector<size_t> previous(to.size() + 1);
    std::iota(previous.begin(), previous.end(), size_t{0});
    std::vector<size_t> current(to.size() + 1);
    for (size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            const size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap left the finished row in `previous`; with an empty `from` it is still the starting
    // row, giving to.size().
    return previous[to.size()];
}

}  // namespace

std::string UnknownCommandText(const std::string& given, const std::vector<std::string>& commands) {
    const std::string unknown = "unknown command '" + given + "'";
    const std::string* closest = nullptr;
    // One above the limit, so that the strict < below lets in distances 0 to 2 only.
    size_t closestDistance = kMostEditsForASuggestion + 1;
    for (const std::string& command : commands) {
        const size_t distance = EditDistance(given, command);
        if (distance < closestDistance) {
            closest = &command;
            closestDistance = distance;
        }
    }
    if (closest != nullptr) return unknown + " \u2014 did you mean " + *closest + "?";

    std::string text = unknown + "; the commands are:";
    for (const std::string& command : commands) text += "\n  " + command;
    return text;
}

}  // namespace cli
