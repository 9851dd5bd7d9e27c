// The Windows software-loader-cli.exe under Wine upgrading simulated receivers on
// pseudo-terminals, each mapped into the Wine prefix as a COM port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/simulated_receiver.h"
#include "support/output_lines.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/test_upgrade_image.h"
#include "support/wine_cli.h"
#include "records/record_store.h"
#include "upgrade_data/data_type.h"

using namespace VelmarToolSet;
using records::RecordStore;
using records::UnitRecord;
using records::UnitResult;

namespace {

// Receivers on ports mapped into the prefix, one COM port each.
struct MappedReceivers {
    // A receiver is started before its device path is linked. Both vectors grow together, so index
    // i means the same unit in `receivers` and `ports`, and the tests rely on that.
    explicit MappedReceivers(const std::vector<ReceiverOptions>& options) {
        for (const ReceiverOptions& o : options) {
            receivers.push_back(std::make_unique<SimulatedReceiver>(o));
            receivers.back()->Start();
            ports.push_back(std::make_unique<sl_test::ComPortLink>(receivers.back()->DevicePath()));
        }
    }
    // "--port COMn" for each, then `tail`.
    std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) const {
        // The ports go in by index, so the program's line i is receivers[i].
        for (const auto& port : ports) head.insert(head.end(), {"--port", port->Name()});
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    // A constructor cannot use ASSERT, so a link that got no COM name shows up here. Tests assert
    // this before they build a command line from the names.
    bool Mapped() const {
        for (const auto& port : ports)
            if (port->Name().empty()) return false;
        return true;
    }

    // Declared before `ports`, so the links are destroyed first, while the receivers they point to
    // still exist.
    std::vector<std::unique_ptr<SimulatedReceiver>> receivers;
    std::vector<std::unique_ptr<sl_test::ComPortLink>> ports;
};

// A boot loader that restarts after each of `images` images, as a receiver does.
ReceiverOptions TakesImages(int images) {
    ReceiverOptions options;
    // Each image counts as one receiver here, so an upgrade with a BOOTER image and an application
    // needs 2.
    options.receivers = images;
    options.pauseBetweenReceiversMs = 300;
    return options;
}

ReceiverOptions Failing() {
    ReceiverOptions options;
    options.failUpgrade = true;
    return options;
}

ReceiverOptions UnpluggedDuringTheApplication() {
    ReceiverOptions options = TakesImages(2);
    // The limit lies between the BOOTER payload of 6000 bytes and the 104,304 bytes of both
    // payloads together (6000 + 98,304).
    options.closeAfterBytes = 50000;  // the BOOTER image taken, the application not
    return options;
}

// The summary's row of a port: the last line that begins with its label.
std::string SummaryRow(const std::string& out, const std::string& label) {
    // Each match overwrites the one before, so earlier output lines with the same label do not
    // count. The space after the label keeps "COM1" from matching "COM10". Without a match the row
    // is empty, which the caller asserts against.
    std::string row;
    for (const std::string& line : sl_test::Lines(out))
        if (line.rfind(label + " ", 0) == 0) row = line;
    return row;
}

class WindowsCliUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the paths below are never used
        // unset.
        if (const std::string why = sl_test::WineSkipReason(); !why.empty()) GTEST_SKIP() << why;
        // The package bytes stay in the fixture beside the Windows paths: the program gets the
        // paths, and the tests compare what the receivers took with the bytes.
        booterPackage_ = sl_test::MakePackage(kDataTypeBooter, sl_test::PatternPayload(6000, 1));
        appPackage_ = sl_test::MakePackage(2, sl_test::PatternPayload(96 * 1024, 2));
        booter_ = sl_test::WindowsPath(folder_.Write("booter.pck", booterPackage_));
        app_ = sl_test::WindowsPath(folder_.Write("app.pck", appPackage_));
        // Only named here, not written. The cases of a test share this file, so its records add up
        // from run to run.
        records_ = sl_test::WindowsPath(folder_.PathOf("records.sqlite"));
    }

    sl_test::TempFolder folder_;
    std::string booterPackage_, appPackage_;
    std::string booter_, app_, records_;
};

TEST_F(WindowsCliUpgrade, EveryPortEndsWithItsReceiversResult) {
    struct Port {
        ReceiverOptions receiver;
        const char* result;  // its summary row shows
        size_t images;       // it took, BOOTER first
        UnitResult unit;     // its production record says
    };
    struct Case {
        const char* name;
        std::vector<Port> ports;
        int exitCode;
        std::vector<const char*> texts;  // the output shows each
    };
    // One failed port is enough for exit code 1, even when the port beside it finishes, as in the
    // second case. The image count covers whole images only, so the pulled cable leaves 1.
    const Case cases[] = {
        {"a BOOTER image and an application on 4 ports",
         {{TakesImages(2), "finished", 2, UnitResult::Ok},
          {TakesImages(2), "finished", 2, UnitResult::Ok},
          {TakesImages(2), "finished", 2, UnitResult::Ok},
          {TakesImages(2), "finished", 2, UnitResult::Ok}},
         0,
         {"Transmitting data (booter.pck)", "Transmitting data (app.pck)", "All Upgrade Task finished"}},
        {"a receiver that fails its upgrade beside one that does not",
         {{TakesImages(2), "finished", 2, UnitResult::Ok}, {Failing(), "failed: Upgrade failed", 1, UnitResult::Failed}},
         1,
         {"Upgrade failed"}},
        {"a cable pulled in the middle of the application",
         {{UnpluggedDuringTheApplication(), "failed: Port lost", 1, UnitResult::PortLost}},
         1,
         {"Port lost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReceiverOptions> options;
        for (const Port& port : c.ports) options.push_back(port.receiver);
        MappedReceivers line(options);
        ASSERT_TRUE(line.Mapped());

        // The application first: the BOOTER image still goes out first.
        const auto start = std::chrono::steady_clock::now();
        const sl_test::CliResult run = sl_test::RunWindowsCli(line.Args({"upgrade", "--records", records_}, {app_, booter_}));
        std::printf("%s: %.2f s\n", c.name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        // EXPECT rather than ASSERT, so a wrong exit code or text still lets the checks of each
        // port below run and show which one went wrong.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        for (const char* text : c.texts) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        // This run's production records, one per port, are the newest in the file.
        std::vector<UnitRecord> units = RecordStore(folder_.PathOf("records.sqlite"), RecordStore::Access::ReadOnly).Query({});
        // Records of earlier cases are still there: with one per port, the file holds 4, then 6,
        // then 7. The lower bound matters because resize below would otherwise fill up with empty
        // records instead of cutting off the old ones.
        ASSERT_GE(units.size(), c.ports.size());
        units.resize(c.ports.size());
        for (size_t i = 0; i < c.ports.size(); ++i) {
            SCOPED_TRACE(line.ports[i]->Name());
            // The label joins two names: the port's place on the command line, counted from 1, and
            // the device it was mapped to. The third port's row thus begins with "COM3 (" whatever
            // its device is.
            const std::string row =
                SummaryRow(run.out, "COM" + std::to_string(i + 1) + " (" + line.ports[i]->Device() + ")");
            ASSERT_FALSE(row.empty()) << run.out;
            EXPECT_NE(row.find(c.ports[i].result), std::string::npos) << row;
            // Looked up by device, because the order of the records within a run need not be the
            // order of the ports.
            const auto unit = std::find_if(units.begin(), units.end(), [&](const UnitRecord& record) {
                return record.portDevice == line.ports[i]->Device();
            });
            ASSERT_NE(unit, units.end());
            EXPECT_EQ(unit->result, c.ports[i].unit);
            // UTC with milliseconds, in the shape of 2026-12-15T06:00:00.000Z.
            EXPECT_TRUE(std::regex_match(unit->startTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
                << unit->startTime;

            const std::vector<ReceivedImage> received = line.receivers[i]->Received();
            // Must stop the test on a mismatch: the expected counts are at most 2, which keeps k
            // inside the two entries of `sent`.
            ASSERT_EQ(received.size(), c.ports[i].images);
            const std::string* sent[] = {&booterPackage_, &appPackage_};
            for (size_t k = 0; k < received.size(); ++k) {
                // A receiver keeps the first 78 bytes of the package as the header and the bytes
                // from 82 on as data. Bytes 78 to 81 are not compared.
                EXPECT_EQ(received[k].header, sent[k]->substr(0, 78)) << "image " << k;
                EXPECT_TRUE(received[k].data == sent[k]->substr(82)) << "image " << k;
            }
        }
    }
}

// --json: every line one object naming its COM port, and a summary that a factory script
// can take the run's result from.
TEST_F(WindowsCliUpgrade, JsonEventsNameThePortsAndEndWithTheSummary) {
    MappedReceivers line({TakesImages(2), Failing()});
    ASSERT_TRUE(line.Mapped());
    const sl_test::CliResult run =
        sl_test::RunWindowsCli(line.Args({"upgrade", "--json", "--console", "--no-records"}, {booter_, app_}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;

    const std::vector<nlohmann::json> objects = sl_test::JsonLines(run.out);
    ASSERT_GE(objects.size(), 2u) << run.out;
    std::vector<int> statusEvents(2, 0);
    // Stops before the last object, which is the summary and is checked on its own below.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        const nlohmann::json& event = objects[i];
        if (event.value("event", "") == "message") continue;
        // A missing "line" reads as -1 and fails the assertion, so `port` is a valid index into
        // both vectors afterwards.
        const int port = event.value("line", -1);
        ASSERT_TRUE(port == 0 || port == 1) << event;
        EXPECT_EQ(event.value("port", ""), "COM" + std::to_string(port + 1)) << event;
        EXPECT_EQ(event.value("device", ""), line.ports[size_t(port)]->Device()) << event;
        if (event.value("event", "") == "status") ++statusEvents[size_t(port)];
    }
    EXPECT_GT(statusEvents[0], 0) << run.out;
    EXPECT_GT(statusEvents[1], 0) << run.out;

    const nlohmann::json& summary = objects.back();
    ASSERT_EQ(summary.value("event", ""), "summary") << summary;
    // The summary repeats the exit code of the process, so the two must agree.
    EXPECT_EQ(summary.value("exit_code", -1), 1) << summary;
    ASSERT_EQ(summary["ports"].size(), 2u) << summary;
    EXPECT_EQ(summary["ports"][0].value("result", ""), "finished") << summary;
    // Counts units, not images: this receiver took two images and is still one finished unit.
    EXPECT_EQ(summary["ports"][0]["units"].value("finished", -1), 1) << summary;
    EXPECT_EQ(summary["ports"][1].value("result", ""), "failed") << summary;
    EXPECT_EQ(summary["ports"][1]["units"].value("failed", -1), 1) << summary;
}

}  // namespace
