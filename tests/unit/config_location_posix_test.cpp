// Finding the program's folder and the place of Config.xml.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/config_location.h"
#include "settings/config_location_posix.h"
#include "support/temp_folder.h"

namespace {

// Checks, on a real temporary folder tree, how the program's folder is found and which folder is
// picked for Config.xml. SetUp builds a bin folder with an executable script, which the lookup by
// command word then has to find. The ChooseConfigPath tests pass a program folder that is usable
// or missing, together with user folders that can or cannot be created, and look at the returned
// path and at the folders left on disk.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class ConfigLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = root_ + "/bin";
        ASSERT_EQ(mkdir(bin_.c_str(), 0755), 0);
        program_ = bin_ + "/loader";
        std::ofstream(program_) << "#!/bin/sh\n";
        // A file made by std::ofstream has no execute permission, so it is added here to make the
        // script count as a program.
        ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
    }
    sl_test::TempFolder folder_;
    // Initialised from folder_, which therefore has to be declared first.
    const std::string root_ = folder_.Path();
    std::string bin_, program_;
};

TEST_F(ConfigLocationTest, AppDirectoryFromTheCommandWord) {
    struct Case {
        std::string argv0, currentDir, path, expected;
    } cases[] = {
        {program_, "/elsewhere", "", bin_},                      // absolute
        {"bin/loader", root_, "", bin_},                         // relative to the current folder
        {"bin/loader", root_ + "/", "", bin_},                   // current folder with a trailing "/"
        {"loader", "/", "/nowhere:" + bin_, bin_},               // found on PATH
        {"loader", "/", "::/nowhere", ""},                       // not on PATH
        {"bin/loader", "/", bin_, ""},                           // a path with "/" is not looked up on PATH
        {"", root_, bin_, ""},
    };
    // An empty result means not found. In "::/nowhere" the two empty entries stand for the current
    // folder by POSIX rules, which is "/" there and holds no loader.
    for (const Case& c : cases)
        EXPECT_EQ(FindAppDirectoryFromArgs(c.argv0, c.currentDir, c.path.c_str()), c.expected) << c.argv0;
}

TEST_F(ConfigLocationTest, AppDirectoryOfThisProcessHoldsThisProgram) {
    std::string directory = FindAppDirectory("not-used", "/");
    ASSERT_FALSE(directory.empty());
    // "not-used" cannot lead to this folder, so it must come from the running process. The check
    // depends on the name of the test executable.
    EXPECT_EQ(access((directory + "/unit_config_location_posix_test").c_str(), X_OK), 0) << directory;
}

TEST_F(ConfigLocationTest, WritableProgramFolderHoldsTheFile) {
    EXPECT_EQ(ChooseConfigPath(bin_, "/unused", "/unused"), bin_ + "/Config.xml");
}

// Settings stay beside the program only in a portable copy: a folder of its own that the
// user owns. Installed (a system folder, root's included) or in someone else's folder,
// they go to the user's settings folder.
TEST_F(ConfigLocationTest, OnlyAPortableCopyKeepsItsSettingsBesideIt) {
    const uid_t user = geteuid();
    const std::string shared = root_ + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);  // whatever the umask
    const std::string linked = root_ + "/linked";
    ASSERT_EQ(symlink(bin_.c_str(), linked.c_str()), 0);
    struct Case {
        const char* what;
        std::string folder;
        uid_t user;
        bool portable;
    } cases[] = {
        {"a folder of the user's own", bin_, user, true},
        {"a link to it", linked, user, true},
        {"a folder another user owns", bin_, user + 1, false},
        {"a folder everyone may write, as /tmp", shared, user, false},
        {"/usr/bin, root's", "/usr/bin", 0, false},
        {"/usr/local/bin, root's", "/usr/local/bin", 0, false},
        {"/bin, a link into /usr", "/bin", 0, false},
        {"the root folder", "/", 0, false},
        {"a missing folder", root_ + "/missing", user, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOwnProgramFolder(c.folder, c.user), c.portable) << c.what;
}

// The installed program (run as root here, when the tests are) writes nothing beside itself.
TEST_F(ConfigLocationTest, AnInstalledProgramKeepsItsSettingsInTheUsersFolder) {
    const std::string xdg = root_ + "/xdg";
    EXPECT_EQ(ChooseConfigPath("/usr/bin", xdg.c_str(), nullptr), xdg + "/software-loader/Config.xml");
    EXPECT_TRUE(IsDirectory(xdg + "/software-loader"));
}

TEST_F(ConfigLocationTest, OtherwiseTheUserConfigFolderIsCreated) {
    const std::string noFolder = root_ + "/missing";
    const std::string xdg = root_ + "/xdg";
    const std::string home = root_ + "/home";
    // The test creates neither xdg nor the folder below it, so one call has to make both levels.
    EXPECT_EQ(ChooseConfigPath(noFolder, xdg.c_str(), home.c_str()), xdg + "/software-loader/Config.xml");
    EXPECT_TRUE(IsDirectory(xdg + "/software-loader"));

    // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
    for (const char* ignored : {"relative/xdg", "", static_cast<const char*>(nullptr)}) {
        // The first pass has to create the folders; the later ones must accept that they exist
        // already.
        EXPECT_EQ(ChooseConfigPath(noFolder, ignored, home.c_str()), home + "/.config/software-loader/Config.xml");
    }
    EXPECT_TRUE(IsDirectory(home + "/.config/software-loader"));
}

TEST_F(ConfigLocationTest, NoUsableFolderKeepsTheProgramFolder) {
    const std::string noFolder = root_ + "/missing";
    // With no user folder to try, the missing program folder is still returned, so a returned path
    // is no promise that the file can be written.
    EXPECT_EQ(ChooseConfigPath(noFolder, nullptr, nullptr), noFolder + "/Config.xml");
    // A file where the folder would have to be created.
    const std::string blocked = root_ + "/blocked";
    // A regular file in the way makes folder creation fail even for root, which permission bits
    // would not do.
    std::ofstream(blocked) << "x";
    EXPECT_EQ(ChooseConfigPath(noFolder, blocked.c_str(), nullptr), noFolder + "/Config.xml");
}

}  // namespace
