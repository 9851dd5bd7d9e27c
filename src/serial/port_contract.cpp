/*
 * Words the message for a write that ran out of time, from the counts and the hold reason its
 * caller passes.
 */
#include "serial/port_contract.h"

namespace VelmarToolSet {

std::string StalledWriteText(unsigned sent, unsigned length, std::chrono::milliseconds took,
                             const std::string& holdsOutput) {
    // Rounds down to whole seconds: 5990 ms reads as 5 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    std::string text = "the line took only " + std::to_string(sent) + " of " + std::to_string(length) +
                       " bytes in " + std::to_string(seconds) + " s: ";
    return text + (holdsOutput.empty() ? "the receiver is not reading" : holdsOutput);
}

}  // namespace VelmarToolSet
