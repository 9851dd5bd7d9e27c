// Which folder the settings file goes into, with the systems' checks replaced by a table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/config_location.h"

namespace {

struct ChoiceCase {
    const char* what;
    std::string userFolder;
    std::set<std::string> takeNewFiles;  // folders that take files as they are
    std::set<std::string> makeable;      // folders that can be made usable
    std::string expected;
};

TEST(ConfigFolderChoice, ProgramFolderFirstThenTheUsersOwnElseTheProgramFolderAfterAll) {
    const ChoiceCase cases[] = {
        {"program folder takes files", "user", {"program", "user"}, {"user"}, "program"},
        {"read-only program folder", "user", {}, {"user"}, "user"},
        {"user folder cannot be made", "user", {}, {}, "program"},
        {"no user folder at all", "", {}, {""}, "program"},
    };
    for (const ChoiceCase& c : cases) {
        std::set<std::string> made;
        const std::string chosen = ChooseConfigFolder(
            "program", c.userFolder, [&](const std::string& folder) { return c.takeNewFiles.count(folder) != 0; },
            [&](const std::string& folder) {
                made.insert(folder);
                return c.makeable.count(folder) != 0;
            });
        EXPECT_EQ(chosen, c.expected) << c.what;
        // The user's folder is made only when the program folder cannot hold the file.
        EXPECT_EQ(made.count(c.userFolder) != 0, c.takeNewFiles.count("program") == 0 && !c.userFolder.empty())
            << c.what;
    }
}

}  // namespace
