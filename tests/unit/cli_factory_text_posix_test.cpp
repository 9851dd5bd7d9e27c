// software-loader-cli factory-text, run as a program on files in a temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "export/factory_data_text.h"
#include "sim/simulated_sender.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"

using sl_test::RunCli;

namespace {

// Compares the tool with the library function it should agree with. The expected text comes from
// WriteFactoryDataText itself, so this checks reading, writing and exit code, not the format.
TEST(CliFactoryText, WritesTheTextOfABlock) {
    sl_test::TempFolder folder;
    const std::string block = VelmarToolSet::MakeDemoFactoryBlock();
    const std::string output = folder.PathOf("out.ftc");
    const auto result = RunCli({"factory-text", folder.Write("block.bin", block), output});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ostringstream expected;
    VelmarToolSet::WriteFactoryDataText(expected, reinterpret_cast<const uint8_t*>(block.data()), block.size());
    EXPECT_EQ(sl_test::ReadWholeFile(output), expected.str());
}

TEST(CliFactoryText, RefusesWhatIsNoFactoryBlock) {
    sl_test::TempFolder folder;
    const std::string output = folder.PathOf("out.ftc");
    // One input exists but has the wrong content, the other was never created. Both end with exit
    // code 1, so only the message tells them apart.
    const std::pair<std::string, const char*> cases[] = {
        {folder.Write("plain.bin", "not a factory block"), "evileyes"},
        {folder.PathOf("missing.bin"), "Cannot Open File"},
    };
    for (const auto& [block, message] : cases) {
        const auto result = RunCli({"factory-text", block, output});
        EXPECT_EQ(result.exitCode, 1) << block;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        // Both cases share one output path, so a file left by the first would also fail the
        // second.
        EXPECT_FALSE(std::filesystem::exists(output)) << block;
    }
}

}  // namespace
