// line.conf in places only POSIX systems make: a link, a FIFO, a file root may read but
// no one else. Each is an error naming the file and why, and none holds the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "records/line_settings.h"
#include "support/temp_folder.h"

namespace {

// The error's reason, "" when the file read.
std::string ReadFailure(const std::string& path) {
    try {
        records::ReadLineSettings(path);
        return "";
    } catch (const records::LineSettingsError& e) {
        const std::string what = e.what();
        const std::string prefix = path + ": cannot read the line's settings: ";
        return what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : "(not naming the file) " + what;
    }
}

TEST(LineSettingsPosix, LinksAndFifosAreErrorsNamingTheFileAndWhy) {
    sl_test::TempFolder folder;
    ASSERT_EQ(symlink(folder.PathOf("nowhere.conf").c_str(), folder.PathOf("dangling.conf").c_str()), 0);
    ASSERT_EQ(symlink("loop.conf", folder.PathOf("loop.conf").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.PathOf("fifo.conf").c_str(), 0600), 0);
    folder.Write("file", "station = x\n");
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"dangling.conf", "a link to a file that is not there"},
        {"loop.conf", "Too many levels of symbolic links"},
        {"fifo.conf", "not a regular file"},  // and no wait for a writer that never comes
        {"file/line.conf", ""},               // a file where a folder would be: no line.conf at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadFailure(folder.PathOf(c.name)), c.reason);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// Root reads any file, whatever its mode: this case can be shown only as another user.
TEST(LineSettingsPosix, AFileThatMayNotBeReadIsAnError) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
    sl_test::TempFolder folder;
    const std::string path = folder.Write("line.conf", "station = x\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(ReadFailure(path), "Permission denied");
}

}  // namespace
