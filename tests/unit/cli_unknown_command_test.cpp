// What the tool says to a command word it does not know: the closest command when it is
// close, else the list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/unknown_command.h"

namespace {

const std::vector<std::string> kCommands = {"factory-text", "inspect", "pack", "ports",
                                            "read",         "records", "upgrade"};

TEST(UnknownCommand, SuggestsTheClosestCommandWithinTwoEdits) {
    const struct {
        const char* given;
        const char* suggestion;
    } cases[] = {
        {"upgrad", "upgrade"},   // one deletion
        {"upgarde", "upgrade"},  // a swap is two edits
        {"prots", "ports"},
        {"recrods", "records"},
        {"reads", "read"},     // read (1 edit) before records
        {"Upgrade", "upgrade"},  // case counts as an edit
        {"pak", "pack"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::UnknownCommandText(c.given, kCommands),
                  std::string("unknown command '") + c.given + "' \u2014 did you mean " + c.suggestion + "?")
            << c.given;
}

TEST(UnknownCommand, FarFromEveryCommandListsThemAll) {
    for (const char* given : {"xyz", "flash", "upgradeall", ""}) {
        const std::string text = cli::UnknownCommandText(given, kCommands);
        EXPECT_EQ(text.rfind(std::string("unknown command '") + given + "'; the commands are:", 0), 0u) << text;
        EXPECT_EQ(text.find("did you mean"), std::string::npos) << text;
        for (const std::string& command : kCommands) EXPECT_NE(text.find("\n  " + command), std::string::npos) << text;
    }
}

}  // namespace
