// Where the records file lives by default, and how --records and --no-records choose.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "records/records_location.h"
#include "records/records_location_posix.h"
#include "support/temp_folder.h"

namespace {

// Checks how the records path is chosen from two environment values and how the options override
// that choice. The table test passes the values straight to DefaultRecordsPath, while the last
// test goes through the real process environment, changing XDG_DATA_HOME and putting it back. The
// paths expected from the environment lie in temporary folders, because working out a default path
// also creates its folder on disk.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(RecordsLocation, DefaultPathFromTheEnvironment) {
    sl_test::TempFolder folder;
    const std::string xdg = folder.PathOf("data");
    const std::string home = folder.PathOf("home");
    const std::string xdgWithSlash = xdg + "/";
    struct Case {
        const char* xdgDataHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {xdg.c_str(), home.c_str(), xdg + "/software-loader/records.sqlite"},
        {xdgWithSlash.c_str(), nullptr, xdg + "/software-loader/records.sqlite"},
        {"", home.c_str(), home + "/.local/share/software-loader/records.sqlite"},
        {nullptr, home.c_str(), home + "/.local/share/software-loader/records.sqlite"},
        {"relative/data", home.c_str(), home + "/.local/share/software-loader/records.sqlite"},  // invalid XDG value
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(records::DefaultRecordsPath(c.xdgDataHome, c.home), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // Nothing in this test makes these two folders, so finding them shows that DefaultRecordsPath
    // created them, missing parents included.
    EXPECT_TRUE(IsDirectory(xdg + "/software-loader"));
    EXPECT_TRUE(IsDirectory(home + "/.local/share/software-loader"));
}

TEST(RecordsLocation, OptionsChooseTheFile) {
    EXPECT_EQ(records::ResolveRecordsPath("/srv/line3.sqlite", false), std::optional<std::string>("/srv/line3.sqlite"));
    // The flag wins even over a path given explicitly.
    EXPECT_EQ(records::ResolveRecordsPath("/srv/line3.sqlite", true), std::nullopt);
    EXPECT_EQ(records::ResolveRecordsPath("", true), std::nullopt);
}

TEST(RecordsLocation, WithoutOptionsTheEnvironmentDecides) {
    sl_test::TempFolder folder;
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
    EXPECT_EQ(records::ResolveRecordsPath("", false),
              std::optional<std::string>(folder.Path() + "/software-loader/records.sqlite"));
    // Unset and empty are different states, so a variable that was not there is removed again, not
    // set to "".
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
