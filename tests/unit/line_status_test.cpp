// What a front end shows for each line event, and the two session steps (next image on
// code 12, auto restart on code 15) that the window and the command-line tool share.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "protocol/line_status.h"
#include "protocol/upgrade_line.h"
#include "support/fake_line_manager.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::FakeLineManager;

namespace {

// Checks what StatusForEvent shows for line events and how FinishImage and RestartAfterLinkLost
// move a session on, using the one line of a fake manager. The list holds an image of 2000 bytes
// and an empty one, so two finishes end a session. The image name and size come from the line, so
// a session must be started before they can show.
class LineStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is set before a test starts a session, and cuts the attempt wait of the fake
        // port it is handed to 3 ms.
        manager->OnCreateComm([](int, FakeComm& port) { port.SetAttemptWait(std::chrono::milliseconds(3)); });
        list.Buffers.push_back(sl_test::MakeUpgradeImage(std::string(2000, 'a'), 1, "/img/main_application_v2.rs232"));
        // A count of 0 makes an empty string whatever the letter, so a progress share of this
        // image would divide by zero.
        list.Buffers.push_back(sl_test::MakeUpgradeImage(std::string(0, 'b'), 2, "empty.pck"));
    }
    // Some tests end with a session still running, so it is closed while the log and the list
    // still exist.
    void TearDown() override { manager->CloseAll(); }

    // Members are initialised in this order, so the manager exists before its line is asked for.
    std::shared_ptr<FakeLineManager> manager = FakeLineManager::Install(1);
    std::shared_ptr<UpgradeLine> line = manager->Line(0);
    sl_test::LineEventLog log;
    UpgradeList list;
};

TEST_F(LineStatusTest, EveryCodeShowsItsTextAndProgress) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    // No value means the event has nothing to show, which differs from an empty text or a progress
    // of 0.
    struct Case {
        int code;
        int value;
        std::optional<std::string> text;
        std::optional<unsigned> progress;
    };
    // Sending fits 10 + 100 * sent / size: 1000 of 2000 bytes gives 60. The shown name drops the
    // folder, keeps 11 characters and a tilde, and keeps the extension.
    const Case cases[] = {
        {EvDisconnected, 0, "Disconnected", 0u},
        {EvConnected, 0, "Connected", std::nullopt},
        {EvCannotOpen, 0, "Cannot Open COM", std::nullopt},
        {EvReady, 0, "PC is ready, please restart the STB", std::nullopt},
        {EvHeaderSent, 0, "Connection established", std::nullopt},
        {EvProgramming, 0, "Programing flash (main_applic~.rs232)", 100u},
        {EvProgramming, 100, "Programing flash (main_applic~.rs232)", 120u},
        {EvBlockSent, 0, "Transmitting data (main_applic~.rs232)", 10u},
        {EvBlockSent, 1000, "Transmitting data (main_applic~.rs232)", 60u},
        {EvInvalidFrame, 0, "InvalidFrame\r\n", std::nullopt},
        {EvUpgradeFailure, 0, "Upgrade failed", std::nullopt},
        {EvUserCanceled, 0, "User canceled", 0u},
        {EvHeaderRequestIdle, 0, std::nullopt, std::nullopt},
        {EvConsoleText, 0, std::nullopt, std::nullopt},
        {EvUnexpected, 0, std::nullopt, std::nullopt},
        {EvUpgradeOk, 1, std::nullopt, std::nullopt},
        {EvLinkLost, 0, std::nullopt, std::nullopt},
        {16, 0, std::nullopt, std::nullopt},
        {EvBaudChanged, 0, std::nullopt, std::nullopt},
        {99, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // No row finishes an image, so the first image stays current for the whole table.
        const LineStatus status = StatusForEvent(line, c.code, c.value);
        EXPECT_EQ(status.text, c.text) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(status.progress, c.progress) << "code " << c.code << " value " << c.value;
    }
}

TEST_F(LineStatusTest, BlockOfAnEmptyImageOrWithNoImageShowsTheStartOfSending) {
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    ASSERT_EQ(FinishImage(*line), ImageOutcome::NextImage);  // the empty image
    EXPECT_EQ(StatusForEvent(line, EvBlockSent, 0).progress, 10u);
    ASSERT_EQ(FinishImage(*line), ImageOutcome::SessionFinished);
    // The session is over and no image is current: the brackets stay empty, and 500 bytes have no
    // size to be measured against, so the progress stays at its start of 10.
    const LineStatus none = StatusForEvent(line, EvBlockSent, 500);
    EXPECT_EQ(none.text, "Transmitting data ()");
    EXPECT_EQ(none.progress, 10u);
}

TEST_F(LineStatusTest, ImageFinishedStepsThenCountsTheSessionOnce) {
    EXPECT_EQ(FinishImage(*line), ImageOutcome::Ignored) << "no session";
    ASSERT_TRUE(line->Start(log.Callback(), list, false));
    EXPECT_EQ(FinishImage(*line), ImageOutcome::NextImage);
    // The first finish only steps to the second image, so no upgrade is counted yet.
    EXPECT_EQ(line->CompletedUpgrades(), 0);
    EXPECT_EQ(FinishImage(*line), ImageOutcome::SessionFinished);
    EXPECT_EQ(line->CompletedUpgrades(), 1);
    EXPECT_EQ(FinishImage(*line), ImageOutcome::Ignored) << "a late 12 counts nothing";
    EXPECT_EQ(line->CompletedUpgrades(), 1);
}

TEST_F(LineStatusTest, AutoRestartOnlyForAFinishedSessionStartedWithIt) {
    const UpgradeList empty;
    EXPECT_FALSE(RestartAfterLinkLost(*line, list, log.Callback(), true)) << "never started with auto restart";

    ASSERT_TRUE(line->Start(log.Callback(), list, true));
    EXPECT_FALSE(RestartAfterLinkLost(*line, list, log.Callback(), true)) << "still running";
    // Two images need two finishes before the line stops running; until then a restart is refused.
    FinishImage(*line);
    FinishImage(*line);
    ASSERT_FALSE(line->IsRunning());
    // The refusal changes nothing that matters to the next call, which restarts the same finished
    // session with a filled list.
    EXPECT_FALSE(RestartAfterLinkLost(*line, empty, log.Callback(), true)) << "empty list";
    EXPECT_TRUE(RestartAfterLinkLost(*line, list, log.Callback(), false));
    EXPECT_TRUE(line->IsRunning());
    // The restart begins at the first image again, and the line holds the very object of the list,
    // not a copy.
    EXPECT_EQ(line->CurrentBuffer(), list.Buffers[0]);
    EXPECT_FALSE(line->AutoRestart()) << "the new session takes the flag given now";
}

}  // namespace
