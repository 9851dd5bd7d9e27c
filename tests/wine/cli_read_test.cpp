// The Windows software-loader-cli.exe under Wine reading data back from simulated
// receivers (the sending side) on pseudo-terminals mapped into the Wine prefix.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export/factory_data_text.h"
#include "sim/simulated_sender.h"
#include "support/temp_folder.h"
#include "support/wine_cli.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

namespace {

// The expected text comes from the same writer, WriteFactoryDataText, so the test checks that the
// block arrives whole, not how the text is laid out.
std::string FactoryText(const std::string& block) {
    std::ostringstream text;
    WriteFactoryDataText(text, reinterpret_cast<const uint8_t*>(block.data()), block.size());
    return text.str();
}

// A port's name as a user may type it: "COM30", "com30" or "\\.\COM30", by turns.
std::string Typed(const std::string& name, int turn) {
    // For COM30, turn 0 gives "COM30", turn 1 "com30" and turn 2 "\\.\COM30". The name needs its
    // three letters before the number: substr(3) throws on anything shorter.
    switch (turn % 3) {
    case 1:
        return "com" + name.substr(3);
    case 2:
        return "\\\\.\\" + name;
    default:
        return name;
    }
}

TEST(WindowsCliRead, EachPortsDataIsSavedInItsOwnFile) {
    if (const std::string why = sl_test::WineSkipReason(); !why.empty()) GTEST_SKIP() << why;
    SenderOptions options;
    options.programData = MakeDemoProgramData(64 * 1024 + 100);
    options.factoryData = MakeDemoFactoryBlock();
    struct Case {
        const char* kind;
        int ports;
        const char* output;  // with several ports, each file gets the port's number
    };
    // Counted across both cases: the factory ports take turns 0 and 1, the programs port turn 2.
    // Restarted for each case, it would never reach the third form.
    int turn = 0;  // the three ports are typed in the three forms
    for (const Case& c : {Case{"factory", 2, "factory.ftc"}, Case{"programs", 1, "programs.bin"}}) {
        SCOPED_TRACE(c.kind);
        sl_test::TempFolder folder;
        // Declared before the links, so the links are destroyed before the senders whose devices
        // they name.
        std::vector<std::unique_ptr<SimulatedSender>> senders;
        std::vector<std::unique_ptr<sl_test::ComPortLink>> ports;
        std::vector<std::string> args{"read", "--kind", c.kind, "--output", sl_test::WindowsPath(folder.PathOf(c.output)),
                                      "--no-records"};
        for (int i = 0; i < c.ports; ++i) {
            senders.push_back(std::make_unique<SimulatedSender>(options));
            senders.back()->Start();
            ports.push_back(std::make_unique<sl_test::ComPortLink>(senders.back()->DevicePath()));
            ASSERT_FALSE(ports.back()->Name().empty());
            args.insert(args.end(), {"--port", Typed(ports.back()->Name(), turn++)});
        }

        const sl_test::CliResult run = sl_test::RunWindowsCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

        for (int i = 0; i < c.ports; ++i) {
            std::string name = c.output;
            // The number goes before the last dot and counts the --port arguments from 1:
            // factory-1.ftc belongs to the first port.
            if (c.ports > 1) name.insert(name.rfind('.'), "-" + std::to_string(i + 1));
            SCOPED_TRACE(name);
            if (std::string(c.kind) == "factory") {
                EXPECT_EQ(sl_test::ReadWholeFile(folder.PathOf(name)), FactoryText(options.factoryData));
            } else {
                Rs232Header saved(false);
                ASSERT_TRUE(saved.ReadPackageFile(folder.PathOf(name)));
                // Compared inside EXPECT_TRUE, so a mismatch does not print two payloads of 65,636
                // bytes.
                EXPECT_TRUE(saved.Payload == options.programData);
            }
            // The program reports the path in its Windows form, so the host path is converted
            // before the search.
            EXPECT_NE(run.out.find(" bytes saved to " + sl_test::WindowsPath(folder.PathOf(name))), std::string::npos)
                << run.out;
        }
    }
}

}  // namespace
