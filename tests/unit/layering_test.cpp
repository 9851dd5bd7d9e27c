// The program's folders form layers: a folder includes only itself and the folders below
// it. The table here is the one the README's Layout section shows.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_paths.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using LayerTable = std::map<std::string, std::set<std::string>>;

// Folder -> the other folders it may include, lowest layers first: the edges the code
// uses, so a new one is a decision rather than an accident. app/config/ (the settings
// file) is core and is its own entry; everything else under app/ is "app", the top floor.
const LayerTable kAllowedIncludes = {
    {"platform", {}},  // the system boundary's helpers, below everything
    {"serial", {}},
    {"upgrade_data", {}},
    {"records", {}},
    {"app/config", {"upgrade_data"}},
    {"keyconv", {"platform", "upgrade_data"}},
    {"protocol", {"serial", "upgrade_data"}},
    {"export", {"upgrade_data"}},
    {"sim", {"serial", "upgrade_data", "protocol"}},
    {"session", {"serial", "upgrade_data", "protocol", "export", "records"}},
    {"cli", {"serial", "upgrade_data", "protocol", "export", "records", "session", "sim"}},
    {"gui", {"serial", "upgrade_data", "app/config", "keyconv", "protocol", "records", "session"}},
    {"app", {"serial", "app/config", "protocol", "records", "session", "sim", "gui"}},
};

struct SourceFile {
    std::string path;  // relative to the source folder, with '/'
    std::string text;
};

struct ForbiddenInclude {
    std::string file;
    int line;
    std::string from;
    std::string to;
    std::string included;
};

// The table entry a path belongs to: the longest entry that is a folder prefix of it.
// "" when none is.
std::string FolderOf(const std::string& path, const LayerTable& table) {
    std::string best;
    for (const auto& entry : table) {
        const std::string& folder = entry.first;
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/' && folder.size() > best.size())
            best = folder;
    }
    return best;
}

std::string Join(const std::set<std::string>& names) {
    if (names.empty()) return "nothing else";
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name + "/";
    return out;
}

// Every `#include "folder/..."` of the files that the table does not allow. Includes
// without a folder ("x.h") and system includes (<...>) are not layering edges.
std::vector<ForbiddenInclude> FindForbiddenIncludes(const std::vector<SourceFile>& files,
                                                    const LayerTable& table) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+/[^"]*)\")");
    std::vector<ForbiddenInclude> found;
    for (const SourceFile& file : files) {
        const std::string from = FolderOf(file.path, table);
        std::istringstream lines(file.text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, includeLine)) continue;
            const std::string included = match[1];
            const std::string to = FolderOf(included, table);
            if (!from.empty() && to == from) continue;
            const auto allowed = table.find(from);
            if (!to.empty() && allowed != table.end() && allowed->second.count(to)) continue;
            found.push_back({file.path, number, from.empty() ? "(no layer)" : from,
                             to.empty() ? "(no layer)" : to, included});
        }
    }
    return found;
}

std::string Describe(const ForbiddenInclude& bad, const LayerTable& table) {
    std::string text = bad.file + ":" + std::to_string(bad.line) + ": " + bad.from + "/ -> " + bad.to +
                       "/ is not allowed (#include \"" + bad.included + "\")";
    const auto allowed = table.find(bad.from);
    if (allowed != table.end()) text += "; " + bad.from + "/ may include " + Join(allowed->second);
    return text;
}

std::vector<SourceFile> ReadSourceFolders(const fs::path& root, const LayerTable& table) {
    std::set<std::string> tops;
    for (const auto& entry : table) tops.insert(entry.first.substr(0, entry.first.find('/')));
    std::vector<SourceFile> files;
    for (const std::string& top : tops) {
        if (!fs::is_directory(root / top)) continue;  // a layer may not exist yet
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            files.push_back({fs::relative(entry.path(), root).generic_string(),
                             sl_test::ReadWholeFile(entry.path().string())});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

TEST(Layering, EveryIncludeGoesDownTheLayers) {
    const std::vector<SourceFile> files = ReadSourceFolders(SL_SOURCE_DIR, kAllowedIncludes);
    // A wrong source folder would otherwise pass with nothing checked.
    ASSERT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const SourceFile& f) { return f.path == "serial/pccom.cpp"; }))
        << "no serial/pccom.cpp under " << SL_SOURCE_DIR;
    for (const ForbiddenInclude& bad : FindForbiddenIncludes(files, kAllowedIncludes))
        ADD_FAILURE() << Describe(bad, kAllowedIncludes);
}

// The core runs without a display: no toolkit header below the front ends (the build
// gives the core no wxWidgets include path either, so such an include would not compile).
TEST(Layering, TheCoreIncludesNoToolkitHeader) {
    const std::set<std::string> frontEnds = {"gui", "app", "cli", "sim"};
    const std::regex toolkitInclude(R"(^\s*#\s*include\s*<wx/)");
    for (const SourceFile& file : ReadSourceFolders(SL_SOURCE_DIR, kAllowedIncludes)) {
        if (frontEnds.count(FolderOf(file.path, kAllowedIncludes)) != 0) continue;
        std::istringstream lines(file.text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            if (std::regex_search(line, toolkitInclude)) ADD_FAILURE() << file.path << ":" << number << ": " << line;
    }
}

struct CheckerCase {
    const char* what;
    SourceFile file;
    // The forbidden edges expected, as "line: from -> to"; empty when the file is clean.
    std::vector<std::string> expected;
};

class LayeringChecker : public ::testing::TestWithParam<CheckerCase> {};

TEST_P(LayeringChecker, FindsExactlyTheForbiddenIncludes) {
    const CheckerCase& c = GetParam();
    std::vector<std::string> got;
    for (const ForbiddenInclude& bad : FindForbiddenIncludes({c.file}, kAllowedIncludes))
        got.push_back(std::to_string(bad.line) + ": " + bad.from + " -> " + bad.to);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayeringChecker,
    ::testing::Values(
        CheckerCase{"UpwardInclude",
                    {"serial/pccom.cpp", "#include \"serial/comm.h\"\n#include <termios.h>\n"
                                         "#include \"protocol/upgrade_line.h\"\n"},
                    {"3: serial -> protocol"}},
        CheckerCase{"DownwardAndOwnFolder",
                    {"protocol/frame.cpp", "#include \"protocol/frame.h\"\n#include \"upgrade_data/crc32.h\"\n"
                                           "  #  include \"serial/comm.h\"\n#include \"local.h\"\n"},
                    {}},
        CheckerCase{"CoreIncludesTheWindow",
                    {"upgrade_data/upgrade_list.cpp", "// #include \"gui/upgrader_frame.h\"\n"
                                                      "#include \"gui/upgrader_frame.h\"\n"},
                    {"2: upgrade_data -> gui"}},
        CheckerCase{"SettingsFileIsCoreNotApp",
                    {"app/config/config_location.cpp", "#include \"app/config/config_location.h\"\n"
                                                       "#include \"app/app.h\"\n"},
                    {"2: app/config -> app"}},
        CheckerCase{"CoreIncludesTheSimulator",
                    {"protocol/upgrade_line.cpp", "#include \"sim/pty_pair.h\"\n"},
                    {"1: protocol -> sim"}},
        CheckerCase{"FrontEndsMayIncludeTheSimulator",
                    {"cli/port_setup.cpp", "#include \"sim/pty_pair.h\"\n#include \"session/x.h\"\n"},
                    {}},
        CheckerCase{"TheApplicationIsTheTopFloor",
                    {"gui/upgrader_frame.cpp", "#include \"gui/upgrade_event.h\"\n#include \"app/app.h\"\n"},
                    {"2: gui -> app"}},
        CheckerCase{"FolderOutsideTheTable",
                    {"cli/main.cpp", "#include \"tests/support/fake_comm.h\"\n"},
                    {"1: cli -> (no layer)"}}),
    [](const ::testing::TestParamInfo<CheckerCase>& testCase) { return std::string(testCase.param.what); });

TEST(LayeringChecker, MessageNamesFileLineEdgeAndWhatIsAllowed) {
    const auto found = FindForbiddenIncludes({{"upgrade_data/rs232_header.cpp", "\n#include \"protocol/frame.h\"\n"}},
                                             kAllowedIncludes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Describe(found[0], kAllowedIncludes),
              "upgrade_data/rs232_header.cpp:2: upgrade_data/ -> protocol/ is not allowed "
              "(#include \"protocol/frame.h\"); upgrade_data/ may include nothing else");
}

TEST(LayeringChecker, ReadsNestedFoldersAsTheirOwnLayer) {
    sl_test::TempFolder root;
    fs::create_directories(fs::path(root.Path()) / "app/config");
    fs::create_directories(fs::path(root.Path()) / "serial");
    root.Write("app/config/settings.cpp", "#include \"gui/upgrader_frame.h\"\n");
    root.Write("serial/pccom.cpp", "#include \"serial/comm.h\"\n");
    root.Write("serial/notes.txt", "#include \"gui/upgrader_frame.h\"\n");

    const auto files = ReadSourceFolders(root.Path(), kAllowedIncludes);
    ASSERT_EQ(files.size(), 2u);
    const auto found = FindForbiddenIncludes(files, kAllowedIncludes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "app/config/settings.cpp");
    EXPECT_EQ(found[0].from, "app/config");
}

}  // namespace
