#include "cli/timeout_option.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <CLI/CLI.hpp>

namespace cli {

bool ParseSeconds(const std::string& text, double& seconds) {
    // Plain decimal notation only: strtod would also take "nan", "inf" and hex numbers.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(value > 0)) return false;  // an underflow gives 0
    // Beyond a double's range: the longest time there is (the deadline holds it to ~100 years).
    seconds = errno == ERANGE ? std::numeric_limits<double>::max() : value;
    return true;
}

CLI::Option* AddTimeoutOption(CLI::App& command, double& seconds, const std::string& description) {
    const CLI::Validator secondsCheck(
        [](const std::string& text) {
            double ignored = 0;
            return ParseSeconds(text, ignored) ? std::string() : "must be a number of seconds > 0";
        },
        "SECONDS");
    return command
        .add_option_function<std::string>(
            "--timeout", [&seconds](const std::string& text) { ParseSeconds(text, seconds); }, description)
        ->type_name("SECONDS")
        ->check(secondsCheck);
}

}  // namespace cli
