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

const std::string kProductSources = std::string(SL_SOURCE_DIR) + "/src";

using LayerTable = std::map<std::string, std::set<std::string>>;

// Folder -> the other folders it may include, lowest layers first: the edges the code
// uses, so a new one is a decision rather than an accident. app/ is the top floor;
// platform/ (the system's own services) is the floor below all.
const LayerTable kAllowedIncludes = {
    {"platform", {}},
    {"serial", {"platform"}},
    {"upgrade_data", {"platform"}},
    {"records", {"platform"}},
    {"settings", {"platform", "serial", "upgrade_data"}},
    {"keyconv", {"platform", "upgrade_data"}},
    {"protocol", {"platform", "serial", "upgrade_data"}},
    {"export", {"platform", "upgrade_data"}},
    {"sim", {"platform", "serial", "upgrade_data", "protocol"}},
    {"session", {"platform", "serial", "upgrade_data", "protocol", "export", "records"}},
    {"cli", {"platform", "serial", "upgrade_data", "protocol", "export", "records", "session", "sim"}},
    {"gui", {"platform", "serial", "upgrade_data", "settings", "keyconv", "protocol", "records", "session"}},
    {"app", {"platform", "serial", "settings", "protocol", "records", "session", "sim", "gui"}},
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

// The layer a path belongs to: its first folder, when the table has it; "" otherwise.
std::string FolderOf(const std::string& path, const LayerTable& table) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    const std::string folder = path.substr(0, slash);
    return table.count(folder) != 0 ? folder : "";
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
    std::vector<SourceFile> files;
    for (const auto& layer : table) {
        const std::string& top = layer.first;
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
    const std::vector<SourceFile> files = ReadSourceFolders(kProductSources, kAllowedIncludes);
    // A wrong source folder would otherwise pass with nothing checked.
    ASSERT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const SourceFile& f) { return f.path == "serial/pccom.cpp"; }))
        << "no serial/pccom.cpp under " << kProductSources;
    for (const ForbiddenInclude& bad : FindForbiddenIncludes(files, kAllowedIncludes))
        ADD_FAILURE() << Describe(bad, kAllowedIncludes);
}

// The core runs without a display: no toolkit header below the front ends (the build
// gives the core no wxWidgets include path either, so such an include would not compile).
TEST(Layering, TheCoreIncludesNoToolkitHeader) {
    const std::set<std::string> frontEnds = {"gui", "app", "cli", "sim"};
    const std::regex toolkitInclude(R"(^\s*#\s*include\s*<wx/)");
    for (const SourceFile& file : ReadSourceFolders(kProductSources, kAllowedIncludes)) {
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
                    {"settings/config_location.cpp", "#include \"settings/config_location.h\"\n"
                                                       "#include \"app/app.h\"\n"},
                    {"2: settings -> app"}},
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
              "(#include \"protocol/frame.h\"); upgrade_data/ may include platform/");
}

TEST(LayeringChecker, ReadsNestedFoldersAsTheirLayer) {
    sl_test::TempFolder root;
    fs::create_directories(fs::path(root.Path()) / "records/report");
    fs::create_directories(fs::path(root.Path()) / "serial");
    root.Write("records/report/report.cpp", "#include \"gui/upgrader_frame.h\"\n");
    root.Write("serial/pccom.cpp", "#include \"serial/comm.h\"\n");
    root.Write("serial/notes.txt", "#include \"gui/upgrader_frame.h\"\n");

    const auto files = ReadSourceFolders(root.Path(), kAllowedIncludes);
    ASSERT_EQ(files.size(), 2u);
    const auto found = FindForbiddenIncludes(files, kAllowedIncludes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "records/report/report.cpp");
    EXPECT_EQ(found[0].from, "records");
}

}  // namespace
