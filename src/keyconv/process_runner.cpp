// The parts of running a command that are the same on every system.
#include "keyconv/process_runner.h"

namespace VelmarToolSet {

namespace {

// Characters that make Windows' argument splitting break a word apart.
bool NeedsQuotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// One argument after the program name, so that CommandLineToArgvW and the C runtime
// give back exactly `argument`: inside quotes, backslashes stay literal except where
// they run up to a quote, and there each one is doubled so that the quote keeps its role.
std::string QuotedArgument(const std::string& argument) {
    if (!NeedsQuotes(argument)) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');  // the closing quote follows them
    quoted += '"';
    return quoted;
}

}  // namespace

std::string CommandLineText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += argument;
    }
    return text;
}

std::string DurationText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

std::string CutShortText(bool stopAsked, std::chrono::milliseconds timeLimit) {
    return stopAsked ? "stopped" : "did not finish within " + DurationText(timeLimit);
}

std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line += ' ' + QuotedArgument(arguments[i]);
            continue;
        }
        // The program name is split by simpler rules: up to the next blank, or between
        // two quotes with no escapes at all (a file name cannot hold a quote).
        const std::string& program = arguments[0];
        line += NeedsQuotes(program) ? "\"" + program + "\"" : program;
    }
    return line;
}

}  // namespace VelmarToolSet
