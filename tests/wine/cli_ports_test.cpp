// The Windows software-loader-cli.exe under Wine listing the serial ports the registry
// names (HARDWARE\DEVICEMAP\SERIALCOMM): pseudo-terminals registered in the Wine prefix as
// COM ports, beside registered ports whose device is not there.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/pty_pair.h"
#include "support/output_lines.h"
#include "support/wine_cli.h"

using namespace VelmarToolSet;
using sl_test::ListedComPorts;

namespace {

// The `ports` table's row of a device, its second column.
std::string TableRow(const std::string& out, const std::string& device) {
    for (const std::string& row : sl_test::Lines(out)) {
        std::istringstream words(row);
        std::string line, name;
        if (words >> line >> name && name == device) return row;
    }
    return "";
}

TEST(WindowsCliPorts, ListsTheRegisteredPortsInNumberOrderAndWhichOpen) {
    if (const std::string why = sl_test::WineSkipReason(); !why.empty()) GTEST_SKIP() << why;
    PtyPair first, second;
    const ListedComPorts listed({first.SlavePath(), second.SlavePath()});
    ASSERT_EQ(listed.Problem(), "");
    // The first two stand for the devices, the other two for nothing.
    const bool opens[ListedComPorts::kCount] = {true, true, false, false};

    const sl_test::CliResult json = sl_test::RunWindowsCli({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
    std::vector<nlohmann::json> rows;
    int lastLine = -1;
    for (const nlohmann::json& row : sl_test::JsonLines(json.out)) {
        EXPECT_EQ(row.value("line", -1), lastLine + 1) << row;
        lastLine = row.value("line", -1);
        for (int i = 0; i < ListedComPorts::kCount; ++i)
            if (row.value("device", "") == ListedComPorts::Device(i)) rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), size_t(ListedComPorts::kCount)) << json.out;
    for (int i = 0; i < ListedComPorts::kCount; ++i) {
        SCOPED_TRACE(ListedComPorts::Name(i));
        EXPECT_EQ(rows[size_t(i)].value("device", ""), ListedComPorts::Device(i)) << "in number order";
        EXPECT_EQ(rows[size_t(i)].value("can_open", !opens[i]), opens[i]) << rows[size_t(i)];
        EXPECT_EQ(rows[size_t(i)].value("problem", "?").empty(), opens[i]) << rows[size_t(i)];
    }

    // The table shows the same, the port's line first and "yes" last for one that opens.
    const sl_test::CliResult table = sl_test::RunWindowsCli({"ports"});
    ASSERT_EQ(table.exitCode, 0) << table.out << table.err;
    for (int i = 0; i < ListedComPorts::kCount; ++i) {
        const std::string row = TableRow(table.out, ListedComPorts::Device(i));
        ASSERT_FALSE(row.empty()) << table.out;
        EXPECT_EQ(row.rfind(std::to_string(rows[size_t(i)].value("line", -1)) + " ", 0), 0u) << row;
        EXPECT_EQ(row.size() >= 3 && row.substr(row.size() - 3) == "yes", opens[i]) << row;
    }
}

}  // namespace
