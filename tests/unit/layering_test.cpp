// The program's folders form layers: a folder includes only itself and the folders below
// it. The table of allowed edges is docs/architecture.md's; this test reads it from there,
// so the page and the check cannot disagree.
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
const std::string kArchitecturePage = std::string(SL_SOURCE_DIR) + "/docs/architecture.md";

using LayerTable = std::map<std::string, std::set<std::string>>;

struct ParsedLayers {
    LayerTable table;
    std::string error;  // "" when the page's table read
};

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The "may include" cell: "nothing else", or folders such as `serial/`, `records/`.
bool ParseAllowedCell(const std::string& cell, std::set<std::string>& allowed) {
    if (Trimmed(cell) == "nothing else") return true;
    static const std::regex folderName(R"(`([a-z_]+)/`)");
    std::istringstream items(cell);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::smatch match;
        const std::string name = Trimmed(item);
        if (!std::regex_match(name, match, folderName)) return false;
        allowed.insert(match[1]);
    }
    return !allowed.empty();
}

// The markdown table under the header row "| folder | may include |": one row per folder,
// `folder/` in the first cell. `source` names the page in the errors.
ParsedLayers ParseLayerTable(const std::string& text, const std::string& source) {
    static const std::regex header(R"(^\|\s*folder\s*\|\s*may include\s*\|\s*$)");
    static const std::regex separator(R"(^\|[\s:-]+\|[\s:-]+\|\s*$)");
    static const std::regex row(R"(^\|\s*`([a-z_]+)/`\s*\|([^|]*)\|\s*$)");
    ParsedLayers parsed;
    auto fail = [&](int number, const std::string& why) {
        parsed.table.clear();
        parsed.error = source + (number > 0 ? ":" + std::to_string(number) : "") + ": " + why;
        return parsed;
    };
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool found = false;
    while (!found && std::getline(lines, line)) {
        ++number;
        found = std::regex_match(line, header);
    }
    if (!found) return fail(0, "no layer table (a markdown table with the header \"| folder | may include |\")");
    if (!std::getline(lines, line) || !std::regex_match(line, separator))
        return fail(number + 1, "the layer table's header is not followed by its |---|---| line");
    ++number;
    while (std::getline(lines, line) && !Trimmed(line).empty()) {
        ++number;
        std::smatch match;
        std::set<std::string> allowed;
        if (!std::regex_match(line, match, row) || !ParseAllowedCell(match[2], allowed))
            return fail(number, "not a layer row (| `folder/` | `other/`, ... or nothing else |): " + line);
        if (!parsed.table.emplace(match[1], allowed).second)
            return fail(number, "the folder " + match[1].str() + "/ has a second row");
    }
    if (parsed.table.empty()) return fail(number, "the layer table has no rows");
    for (const auto& layer : parsed.table)
        for (const std::string& below : layer.second)
            if (parsed.table.count(below) == 0)
                return fail(0, layer.first + "/ may include " + below + "/, which has no row of its own");
    return parsed;
}

// The table of docs/architecture.md, read once.
const ParsedLayers& DocumentedLayers() {
    static const ParsedLayers parsed = [] {
        if (!fs::is_regular_file(kArchitecturePage)) return ParsedLayers{{}, kArchitecturePage + ": no such file"};
        return ParseLayerTable(sl_test::ReadWholeFile(kArchitecturePage), kArchitecturePage);
    }();
    return parsed;
}

struct SourceFile {
    std::string path;  // relative to the source folder, with '/'
    std::string text;
};

struct IncludeEdge {
    std::string file;
    int line;
    std::string from;
    std::string to;
    std::string included;
};
using ForbiddenInclude = IncludeEdge;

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

// Every `#include "folder/..."` of the files, with the layers of both ends ("" for a folder
// the table does not have). Includes without a folder ("x.h") and system includes (<...>)
// are not layering edges.
std::vector<IncludeEdge> IncludeEdges(const std::vector<SourceFile>& files, const LayerTable& table) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+/[^"]*)\")");
    std::vector<IncludeEdge> edges;
    for (const SourceFile& file : files) {
        const std::string from = FolderOf(file.path, table);
        std::istringstream lines(file.text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, includeLine)) continue;
            edges.push_back({file.path, number, from, FolderOf(match[1], table), match[1]});
        }
    }
    return edges;
}

// The includes the table does not allow.
std::vector<ForbiddenInclude> FindForbiddenIncludes(const std::vector<SourceFile>& files,
                                                    const LayerTable& table) {
    std::vector<ForbiddenInclude> found;
    for (const IncludeEdge& edge : IncludeEdges(files, table)) {
        if (!edge.from.empty() && edge.to == edge.from) continue;
        const auto allowed = table.find(edge.from);
        if (!edge.to.empty() && allowed != table.end() && allowed->second.count(edge.to)) continue;
        found.push_back({edge.file, edge.line, edge.from.empty() ? "(no layer)" : edge.from,
                         edge.to.empty() ? "(no layer)" : edge.to, edge.included});
    }
    return found;
}

// The edges the table allows that no include of the files uses, as "from/ -> to/".
std::vector<std::string> FindUnusedEdges(const std::vector<SourceFile>& files, const LayerTable& table) {
    std::set<std::pair<std::string, std::string>> used;
    for (const IncludeEdge& edge : IncludeEdges(files, table)) used.insert({edge.from, edge.to});
    std::vector<std::string> unused;
    for (const auto& layer : table)
        for (const std::string& below : layer.second)
            if (used.count({layer.first, below}) == 0) unused.push_back(layer.first + "/ -> " + below + "/");
    return unused;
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
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    const std::vector<SourceFile> files = ReadSourceFolders(kProductSources, layers);
    // A wrong source folder would otherwise pass with nothing checked.
    ASSERT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const SourceFile& f) { return f.path == "serial/pccom.cpp"; }))
        << "no serial/pccom.cpp under " << kProductSources;
    for (const ForbiddenInclude& bad : FindForbiddenIncludes(files, layers))
        ADD_FAILURE() << Describe(bad, layers);
}

// The table lists only the edges the code uses: one no include needs any more is taken out.
TEST(Layering, EveryAllowedEdgeIsUsed) {
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    for (const std::string& edge : FindUnusedEdges(ReadSourceFolders(kProductSources, layers), layers))
        ADD_FAILURE() << kArchitecturePage << " allows " << edge << ", which no include uses: take it out";
}

// The core runs without a display: no toolkit header below the front ends (the build
// gives the core no wxWidgets include path either, so such an include would not compile).
TEST(Layering, TheCoreIncludesNoToolkitHeader) {
    const std::set<std::string> frontEnds = {"gui", "app", "cli", "sim"};
    const std::regex toolkitInclude(R"(^\s*#\s*include\s*<wx/)");
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    for (const SourceFile& file : ReadSourceFolders(kProductSources, layers)) {
        if (frontEnds.count(FolderOf(file.path, layers)) != 0) continue;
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
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    const CheckerCase& c = GetParam();
    std::vector<std::string> got;
    for (const ForbiddenInclude& bad : FindForbiddenIncludes({c.file}, layers))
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
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    const auto found = FindForbiddenIncludes({{"upgrade_data/rs232_header.cpp", "\n#include \"protocol/frame.h\"\n"}},
                                             layers);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Describe(found[0], layers),
              "upgrade_data/rs232_header.cpp:2: upgrade_data/ -> protocol/ is not allowed "
              "(#include \"protocol/frame.h\"); upgrade_data/ may include platform/");
}

TEST(LayeringChecker, ReadsNestedFoldersAsTheirLayer) {
    ASSERT_EQ(DocumentedLayers().error, "");
    const LayerTable& layers = DocumentedLayers().table;
    sl_test::TempFolder root;
    fs::create_directories(fs::path(root.Path()) / "records/report");
    fs::create_directories(fs::path(root.Path()) / "serial");
    root.Write("records/report/report.cpp", "#include \"gui/upgrader_frame.h\"\n");
    root.Write("serial/pccom.cpp", "#include \"serial/comm.h\"\n");
    root.Write("serial/notes.txt", "#include \"gui/upgrader_frame.h\"\n");

    const auto files = ReadSourceFolders(root.Path(), layers);
    ASSERT_EQ(files.size(), 2u);
    const auto found = FindForbiddenIncludes(files, layers);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "records/report/report.cpp");
    EXPECT_EQ(found[0].from, "records");
}

TEST(LayeringChecker, NamesTheAllowedEdgesNoIncludeUses) {
    const LayerTable table = {{"platform", {}}, {"serial", {"platform"}}, {"protocol", {"platform", "serial"}}};
    const std::vector<SourceFile> files = {
        {"serial/pccom.cpp", "#include \"platform/utf8_text.h\"\n"},
        {"protocol/frame.cpp", "#include \"protocol/frame.h\"\n#include \"serial/comm.h\"\n"},
    };
    EXPECT_EQ(FindUnusedEdges(files, table), std::vector<std::string>{"protocol/ -> platform/"});
}

struct TableCase {
    const char* what;
    std::string page;
    LayerTable table;     // when it reads
    std::string error;    // else the start of the error after "page.md:"
};

class LayerTablePage : public ::testing::TestWithParam<TableCase> {};

TEST_P(LayerTablePage, ReadsTheTableOrSaysWhatIsWrong) {
    const TableCase& c = GetParam();
    const ParsedLayers parsed = ParseLayerTable(c.page, "page.md");
    EXPECT_EQ(parsed.table, c.table);
    if (c.error.empty())
        EXPECT_EQ(parsed.error, "");
    else
        EXPECT_EQ(parsed.error.rfind("page.md:" + c.error, 0), 0u) << parsed.error;
}

const std::string kHeader = "Layers:\n\n| folder | may include |\n|---|---|\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerTablePage,
    ::testing::Values(
        TableCase{"Good",
                  kHeader + "| `platform/` | nothing else |\n| `serial/` | `platform/` |\n"
                            "|  `protocol/`  | `platform/`, `serial/` |\n\nThe rest of the page.\n| a | b |\n",
                  {{"platform", {}}, {"serial", {"platform"}}, {"protocol", {"platform", "serial"}}},
                  ""},
        TableCase{"NoTable", "# Architecture\n\n| folder | what it holds |\n|---|---|\n", {}, " no layer table"},
        TableCase{"NoSeparator", "| folder | may include |\n| `serial/` | nothing else |\n", {}, "2: "},
        TableCase{"NoRows", kHeader + "\n", {}, "4: the layer table has no rows"},
        TableCase{"FolderWithoutBackticks", kHeader + "| serial/ | nothing else |\n", {}, "5: not a layer row"},
        TableCase{"CellWithWords", kHeader + "| `serial/` | `platform/` (the clock) |\n", {}, "5: not a layer row"},
        TableCase{"EmptyCell", kHeader + "| `serial/` |  |\n", {}, "5: not a layer row"},
        TableCase{"SecondRow", kHeader + "| `serial/` | nothing else |\n| `serial/` | nothing else |\n", {},
                  "6: the folder serial/ has a second row"},
        TableCase{"EdgeToAFolderWithoutRow", kHeader + "| `serial/` | `platfrom/` |\n", {},
                  " serial/ may include platfrom/, which has no row"}),
    [](const ::testing::TestParamInfo<TableCase>& testCase) { return std::string(testCase.param.what); });

TEST(LayerTablePage, TheArchitecturePageHasTheTable) {
    const ParsedLayers& parsed = DocumentedLayers();
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.table.count("platform") && parsed.table.count("app")) << "a table without platform/ or app/";
}

}  // namespace
