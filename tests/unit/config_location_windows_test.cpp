// Where Config.xml and the records file go on Windows, with real folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/config/config_location.h"
#include "app/config/config_location_windows.h"
#include "records/records_location.h"
#include "records/records_location_windows.h"
#include "support/temp_folder.h"

namespace {

// Checks, with real folders on Windows, where Config.xml and the records file are placed. SetUp
// makes a program folder and an application data folder, and each test passes existing, missing or
// empty ones and looks at the returned path and at what was created. Paths are UTF-8 strings
// throughout, so they go through u8path before the filesystem library sees them. One test changes
// LOCALAPPDATA for the whole process and has to put it back.
bool IsFolder(const std::string& path) { return std::filesystem::is_directory(std::filesystem::u8path(path)); }

class ConfigLocationWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folder names hold characters outside ASCII as UTF-8 bytes, so code that took the
        // strings for the system's code page would miss the folders.
        program_ = root_ + "\\Programm \xC3\xA4";
        appData_ = root_ + "\\AppData \xE6\xBC\xA2";
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(program_)));
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(appData_)));
    }
    sl_test::TempFolder folder_;
    const std::string root_ = folder_.Path();
    std::string program_, appData_;
};

TEST_F(ConfigLocationWindowsTest, WritableProgramFolderHoldsTheFileAndNothingIsLeftThere) {
    EXPECT_EQ(ChooseConfigPath(program_, appData_), program_ + "\\Config.xml");
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(program_)));  // the probe file is gone
    // The second choice is not even created when the first one serves.
    EXPECT_FALSE(IsFolder(appData_ + "\\software-loader"));
}

TEST_F(ConfigLocationWindowsTest, OtherwiseTheFolderUnderAppDataIsMade) {
    const std::string missingProgram = root_ + "\\gone";
    EXPECT_EQ(ChooseConfigPath(missingProgram, appData_), appData_ + "\\software-loader\\Config.xml");
    EXPECT_TRUE(IsFolder(appData_ + "\\software-loader"));
    // A trailing backslash must not be doubled, and the folder made by the first call must be
    // accepted as it is.
    EXPECT_EQ(ChooseConfigPath(missingProgram, appData_ + "\\"), appData_ + "\\software-loader\\Config.xml");
}

TEST_F(ConfigLocationWindowsTest, NoUsableFolderKeepsTheProgramFolder) {
    const std::string missingProgram = root_ + "\\gone";
    EXPECT_EQ(ChooseConfigPath(missingProgram, ""), missingProgram + "\\Config.xml");
    // Here the application data folder itself is missing, and its parent too; it is not built up,
    // and the choice falls back to the program folder.
    EXPECT_EQ(ChooseConfigPath(missingProgram, root_ + "\\no\\such"), missingProgram + "\\Config.xml");
}

TEST_F(ConfigLocationWindowsTest, ProgramFolderIsTheOneOfThisExecutable) {
    const std::string folder = FindAppDirectory("ignored", "ignored");
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(IsFolder(folder)) << folder;
    // ChooseConfigPath puts its own backslash behind the program folder.
    EXPECT_NE(folder.back(), '\\');
}

TEST_F(ConfigLocationWindowsTest, RecordsGoUnderLocalAppData) {
    EXPECT_EQ(records::DefaultRecordsPath(appData_), appData_ + "\\software-loader\\records.sqlite");
    EXPECT_TRUE(IsFolder(appData_ + "\\software-loader"));
    EXPECT_EQ(records::DefaultRecordsPath(appData_ + "\\"), appData_ + "\\software-loader\\records.sqlite");
    EXPECT_EQ(records::DefaultRecordsPath(""), "");
    // Like an empty folder, a relative one gives an empty path.
    EXPECT_EQ(records::DefaultRecordsPath("relative\\folder"), "");
    EXPECT_EQ(records::ResolveRecordsPath("D:\\line3.sqlite", false), std::optional<std::string>("D:\\line3.sqlite"));
    // The flag wins even over a path that was given.
    EXPECT_EQ(records::ResolveRecordsPath("D:\\line3.sqlite", true), std::nullopt);
}

TEST_F(ConfigLocationWindowsTest, WithoutOptionsLocalAppDataDecides) {
    const std::wstring variable = std::filesystem::u8path(appData_).wstring();
    // Windows limits a variable's value to 32767 characters, so the buffer holds the longest one
    // and its terminating zero.
    wchar_t saved[32768] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 32768);
    SetEnvironmentVariableW(L"LOCALAPPDATA", variable.c_str());
    // EXPECT and not ASSERT, because an ASSERT that fails would leave the test before the variable
    // is restored.
    EXPECT_EQ(records::ResolveRecordsPath("", false),
              std::optional<std::string>(appData_ + "\\software-loader\\records.sqlite"));
    // A null value deletes the variable, which is the right state when nothing was saved.
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength == 0 ? nullptr : saved);
}

}  // namespace
