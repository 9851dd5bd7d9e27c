// The protocol states: the whole state table, and the replies the UpgradeReady state
// puts on the wire for header and data requests, including requests it must refuse.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "protocol/protocol_states.h"
#include "support/fake_comm.h"
#include "support/line_event_log.h"
#include "support/test_upgrade_image.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;
using sl_test::FakeComm;
using sl_test::LineEvent;
using sl_test::LineEventLog;

namespace {

using StateEvent = void (ProtocolFSMState::*)(ProtocolContext&);

const std::map<std::string, StateEvent> kEvents = {
    {"OnStop", &ProtocolFSMState::OnStop},
    {"OnDebugRequest", &ProtocolFSMState::OnDebugRequest},
    {"OnLinkLost", &ProtocolFSMState::OnLinkLost},
    {"OnText", &ProtocolFSMState::OnText},
    {"OnUpgradeOk", &ProtocolFSMState::OnUpgradeOk},
    {"OnProgress", &ProtocolFSMState::OnProgress},
    {"OnHeaderRequest", &ProtocolFSMState::OnHeaderRequest},
    {"OnUpgradeFailure", &ProtocolFSMState::OnUpgradeFailure},
    {"OnDataRequest", &ProtocolFSMState::OnDataRequest},
    {"OnBufferQueued", &ProtocolFSMState::OnBufferQueued},
};

ProtocolFSMState& StateNamed(const std::string& name) {
    if (name == "UnReady") return ProtocolFSMUnReadyState::Instance();
    if (name == "UpgradeReady") return ProtocolFSMUpgradeReadyState::Instance();
    return ProtocolFSMDebugReadyState::Instance();
}

constexpr int kLine = 3;
constexpr int kImageId = 7;

// A context on a fake port with an image of 100 payload bytes, whose last message is a
// data request for 16 bytes at offset 32 and a progress of 42 %, as the event needs.
// Unless told otherwise the image's header has gone out already.
struct ContextFixture {
    std::shared_ptr<FakeComm> port = std::make_shared<FakeComm>();
    LineEventLog log;
    ProtocolContext ctx;

    explicit ContextFixture(const std::string& state, bool headerSent = true) {
        port->Open();
        ctx.Callback = log.Callback();
        ctx.Port = port;
        ctx.LineIndex = kLine;
        ctx.OfferBuffer(sl_test::MakeUpgradeImage(sl_test::PatternPayload(100), kImageId));
        ctx.HeaderSent = headerSent;
        ctx.State = &StateNamed(state);
    }

    void SetMessage(const std::string& payload) { ctx.LastMessagePayload = payload; }
};

std::string DataRequest(uint16_t length, uint32_t offset) { return DataRequestPayload(length, offset); }

std::string Progress(uint32_t percent) { return ProgressPayload(percent); }

struct TableRow {
    const char* state;
    const char* event;
    std::vector<std::pair<int, int>> events;  // (code, value)
    const char* next;
    bool dropsBuffer;
    bool writes;
    bool headerSent = true;  // the offered image's header went out before the event
};

// The state table; cells not named in the table answer EvUnexpected and keep the state.
const TableRow kTable[] = {
    {"UnReady", "OnStop", {{EvUnexpected, 0}}, "UnReady", false, false},
    {"UnReady", "OnDebugRequest", {{EvReady, 0}}, "DebugReady", false, false},
    {"UnReady", "OnLinkLost", {{EvLinkLost, 0}}, "UnReady", false, false},
    {"UnReady", "OnText", {{EvConsoleText, 0}}, "UnReady", false, false},
    {"UnReady", "OnUpgradeOk", {{EvUnexpected, 0}}, "UnReady", false, false},
    {"UnReady", "OnProgress", {{EvUnexpected, 0}}, "UnReady", false, false},
    {"UnReady", "OnHeaderRequest", {{EvHeaderRequestIdle, 0}}, "UnReady", false, false},
    {"UnReady", "OnUpgradeFailure", {{EvUnexpected, 0}}, "UnReady", false, false},
    {"UnReady", "OnDataRequest", {{EvUnexpected, 0}}, "UnReady", false, false},
    {"UnReady", "OnBufferQueued", {{EvReady, 0}}, "UpgradeReady", false, false},

    {"UpgradeReady", "OnStop", {{EvUserCanceled, 0}}, "UnReady", true, false},
    {"UpgradeReady", "OnDebugRequest", {{EvUnexpected, 0}}, "UpgradeReady", false, false},
    {"UpgradeReady", "OnLinkLost", {}, "UpgradeReady", false, false},
    {"UpgradeReady", "OnText", {{EvConsoleText, 0}}, "UpgradeReady", false, false},
    {"UpgradeReady", "OnUpgradeOk", {{EvUpgradeOk, kImageId}}, "UnReady", true, false},
    // A late or repeated result, before a byte of this image went out: console text.
    {"UpgradeReady", "OnUpgradeOk", {{EvConsoleText, 0}}, "UpgradeReady", false, false, false},
    {"UpgradeReady", "OnUpgradeFailure", {{EvUpgradeFailure, 0}}, "UnReady", true, false, false},
    {"UpgradeReady", "OnHeaderRequest", {{EvHeaderSent, 0}}, "UpgradeReady", false, true, false},
    {"UpgradeReady", "OnProgress", {{EvProgramming, 42}}, "UpgradeReady", false, false},
    {"UpgradeReady", "OnHeaderRequest", {{EvHeaderSent, 0}}, "UpgradeReady", false, true},
    {"UpgradeReady", "OnUpgradeFailure", {{EvUpgradeFailure, 0}}, "UnReady", true, false},
    {"UpgradeReady", "OnDataRequest", {{EvBlockSent, 32}}, "UpgradeReady", false, true},
    {"UpgradeReady", "OnBufferQueued", {{EvUnexpected, 0}}, "UpgradeReady", false, false},

    {"DebugReady", "OnStop", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnDebugRequest", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnLinkLost", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnText", {{EvConsoleText, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnUpgradeOk", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnProgress", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnHeaderRequest", {}, "UnReady", false, false},
    {"DebugReady", "OnUpgradeFailure", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnDataRequest", {{EvUnexpected, 0}}, "DebugReady", false, false},
    {"DebugReady", "OnBufferQueued", {{EvUnexpected, 0}}, "DebugReady", false, false},
};

class StateTable : public ::testing::TestWithParam<TableRow> {};

TEST_P(StateTable, EventGivesNotificationsAndNextState) {
    const TableRow& row = GetParam();
    ContextFixture f(row.state, row.headerSent);
    f.SetMessage(row.event == std::string("OnProgress") ? Progress(42) : DataRequest(16, 32));
    // Some silence, to see whether a state change restarts the silence count.
    char byte;
    for (int i = 0; i < 5; ++i) f.port->Read(&byte, 1);
    ASSERT_EQ(f.port->ShortReadCount(), 5);

    (f.ctx.State->*kEvents.at(row.event))(f.ctx);

    std::vector<LineEvent> expected;
    for (auto [code, value] : row.events) expected.push_back({kLine, code, value});
    EXPECT_EQ(f.log.Events(), expected);
    EXPECT_STREQ(f.ctx.State->Name(), row.next);
    EXPECT_EQ(f.ctx.CurrentBuffer == nullptr, row.dropsBuffer);
    if (row.dropsBuffer) {
        EXPECT_FALSE(f.ctx.HeaderSent) << "a dropped buffer takes its header mark along";
    }
    EXPECT_EQ(f.port->Written().empty(), !row.writes);
    const bool changed = std::string(row.state) != row.next;
    EXPECT_EQ(f.port->ShortReadCount(), changed ? 0 : 5) << "a state change restarts the silence count";
}

INSTANTIATE_TEST_SUITE_P(AllCells, StateTable, ::testing::ValuesIn(kTable), [](const auto& testCase) {
    return std::string(testCase.param.state) + "_" + testCase.param.event + (testCase.param.headerSent ? "" : "_BeforeItsHeader");
});

// Only a header that went out for the offered image makes its "Upgrade OK!" count.
TEST(HeaderSentMark, SetBySendingTheHeaderClearedByOfferingAnotherImage) {
    ContextFixture f("UpgradeReady", false);
    ForcedPackage = false;
    f.ctx.State->OnHeaderRequest(f.ctx);
    EXPECT_TRUE(f.ctx.HeaderSent);

    f.ctx.OfferBuffer(sl_test::MakeUpgradeImage(sl_test::PatternPayload(100), kImageId + 1));
    EXPECT_FALSE(f.ctx.HeaderSent);
    RaiseFrameEvent(f.ctx, MsgText, "Upgrade OK!");
    EXPECT_EQ(f.log.Codes(), (std::vector<int>{EvHeaderSent, EvConsoleText}));
    EXPECT_STREQ(f.ctx.State->Name(), "UpgradeReady");

    // A refused header request (an image shorter than its header) sends nothing.
    auto tiny = std::make_shared<UpgradeBuf_ID>();
    tiny->Data = std::string(10, 'x');
    f.ctx.OfferBuffer(tiny);
    f.ctx.State->OnHeaderRequest(f.ctx);
    EXPECT_FALSE(f.ctx.HeaderSent);
}

TEST(ProtocolStates, OneSharedObjectPerStateWithItsName) {
    EXPECT_EQ(&ProtocolFSMUnReadyState::Instance(), &ProtocolFSMUnReadyState::Instance());
    EXPECT_STREQ(ProtocolFSMUnReadyState::Instance().Name(), "UnReady");
    EXPECT_STREQ(ProtocolFSMUpgradeReadyState::Instance().Name(), "UpgradeReady");
    EXPECT_STREQ(ProtocolFSMDebugReadyState::Instance().Name(), "DebugReady");
    ProtocolContext fresh;
    EXPECT_EQ(fresh.State, &ProtocolFSMUnReadyState::Instance());
}

// Without a callback the event still does its work on the wire and tells no one, not
// even a callback the context had before.
TEST(ProtocolStates, NoCallbackMeansNoNotification) {
    ContextFixture f("UpgradeReady", false);
    ForcedPackage = false;
    f.ctx.Callback = nullptr;
    f.ctx.State->OnHeaderRequest(f.ctx);  // notifies EvHeaderSent when there is a callback
    EXPECT_TRUE(f.ctx.HeaderSent);
    EXPECT_EQ(f.port->Writes().size(), 1u);
    EXPECT_TRUE(f.log.Codes().empty());
}

// --- replies on the wire ---------------------------------------------------------

TEST(HeaderReply, IsTheFirst78BytesOfTheImageInOneFrame) {
    ContextFixture f("UpgradeReady");
    ForcedPackage = false;
    f.ctx.State->OnHeaderRequest(f.ctx);
    ASSERT_EQ(f.port->Writes().size(), 1u);
    EXPECT_EQ(f.port->Written(), BuildFrame(MsgHeader, f.ctx.CurrentBuffer->Data.substr(0, 78)));
    EXPECT_EQ(f.port->Written().size(), 86u);
}

TEST(HeaderReply, ForcedBufferOrForcedPackageSendsType92) {
    struct Case {
        bool bufferForce;
        bool forcedPackage;
        uint8_t type;
    };
    for (const Case c : {Case{false, false, 1}, Case{true, false, 92}, Case{false, true, 92}, Case{true, true, 92}}) {
        ContextFixture f("UpgradeReady");
        auto forced = std::make_shared<UpgradeBuf_ID>(*f.ctx.CurrentBuffer);
        forced->Force = c.bufferForce;
        f.ctx.CurrentBuffer = forced;
        ForcedPackage = c.forcedPackage;
        f.ctx.State->OnHeaderRequest(f.ctx);
        ForcedPackage = false;
        ASSERT_GE(f.port->Written().size(), 3u);
        EXPECT_EQ(static_cast<uint8_t>(f.port->Written()[2]), c.type) << c.bufferForce << c.forcedPackage;
    }
}

TEST(HeaderReply, ImageShorterThanAHeaderIsRefusedWithoutReadingPastIt) {
    ContextFixture f("UpgradeReady");
    auto tiny = std::make_shared<UpgradeBuf_ID>();
    tiny->Data = std::string(77, 'x');
    f.ctx.CurrentBuffer = tiny;
    f.ctx.State->OnHeaderRequest(f.ctx);
    EXPECT_TRUE(f.port->Written().empty());
    EXPECT_EQ(f.log.Codes(), std::vector<int>{EvInvalidFrame});
    EXPECT_STREQ(f.ctx.State->Name(), "UpgradeReady");
}

TEST(DataReply, IsTheBlockThenItsCrcAndTheReceiverCheckGivesZero) {
    ContextFixture f("UpgradeReady");
    const std::string& image = f.ctx.CurrentBuffer->Data;
    f.SetMessage(DataRequest(16, 32));
    f.ctx.State->OnDataRequest(f.ctx);
    const std::string wire = f.port->Written();
    ASSERT_EQ(wire.size(), 20u);
    EXPECT_EQ(wire.substr(0, 16), image.substr(82 + 32, 16));
    EXPECT_EQ(Crc32Mpeg2(wire), 0u);
}

struct DataRequestCase {
    const char* name;
    std::string payload;
    bool served;
};

class DataRequestBounds : public ::testing::TestWithParam<DataRequestCase> {};

// The image has 100 payload bytes: offsets 0..99.
TEST_P(DataRequestBounds, ServedOnlyInsideTheImage) {
    const DataRequestCase& c = GetParam();
    ContextFixture f("UpgradeReady");
    f.SetMessage(c.payload);
    f.ctx.State->OnDataRequest(f.ctx);
    if (c.served) {
        EXPECT_FALSE(f.port->Written().empty());
        ASSERT_EQ(f.log.Codes(), std::vector<int>{EvBlockSent});
    } else {
        EXPECT_TRUE(f.port->Written().empty());
        EXPECT_EQ(f.log.Codes(), std::vector<int>{EvInvalidFrame});
    }
    EXPECT_STREQ(f.ctx.State->Name(), "UpgradeReady");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataRequestBounds,
    ::testing::Values(DataRequestCase{"WholeImage", DataRequest(100, 0), true},
                      DataRequestCase{"LastByte", DataRequest(1, 99), true},
                      DataRequestCase{"EmptyBlockAtEnd", DataRequest(0, 100), true},
                      DataRequestCase{"OneByteTooLong", DataRequest(101, 0), false},
                      DataRequestCase{"StartsAtEnd", DataRequest(1, 100), false},
                      DataRequestCase{"OffsetWrapsAround", DataRequest(16, 0xFFFFFFF0u), false},
                      DataRequestCase{"LongestBlockFarOut", DataRequest(0xFFFF, 0xFFFFFFFFu), false},
                      DataRequestCase{"ShortPayload", DataRequest(16, 0).substr(0, 5), false},
                      DataRequestCase{"EmptyPayload", "", false},
                      DataRequestCase{"LongerPayloadUsesFirstSix", DataRequest(4, 8) + "xyz", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DataReply, OffsetIsTheEventValue) {
    ContextFixture f("UpgradeReady");
    auto big = sl_test::MakeUpgradeImage(sl_test::PatternPayload(5000), 1);
    f.ctx.CurrentBuffer = big;
    f.SetMessage(DataRequest(904, 4096));
    f.ctx.State->OnDataRequest(f.ctx);
    EXPECT_EQ(f.log.Events(), (std::vector<LineEvent>{{kLine, EvBlockSent, 4096}}));
    EXPECT_EQ(f.port->Written().substr(0, 904), big->Data.substr(82 + 4096, 904));
}

TEST(ProgressReport, LowByteOfThePercentageAndShortPayloadIsInvalid) {
    struct Case {
        std::string payload;
        std::vector<LineEvent> events;
    };
    const Case cases[] = {
        {Progress(0), {{kLine, EvProgramming, 0}}},
        {Progress(100), {{kLine, EvProgramming, 100}}},
        {Progress(0x01020364), {{kLine, EvProgramming, 100}}},
        {Progress(50).substr(0, 3), {{kLine, EvInvalidFrame, 0}}},
    };
    for (const Case& c : cases) {
        ContextFixture f("UpgradeReady");
        f.SetMessage(c.payload);
        f.ctx.State->OnProgress(f.ctx);
        EXPECT_EQ(f.log.Events(), c.events);
    }
}

// --- frames to events --------------------------------------------------------------

struct FrameCase {
    const char* name;
    uint8_t type;
    std::string payload;
    const char* state;  // starting in UpgradeReady
    std::vector<int> codes;
};

class FrameEvents : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameEvents, TypeAndTextChooseTheEvent) {
    const FrameCase& c = GetParam();
    ContextFixture f("UpgradeReady");
    RaiseFrameEvent(f.ctx, c.type, c.payload);
    EXPECT_EQ(f.log.Codes(), c.codes);
    EXPECT_STREQ(f.ctx.State->Name(), c.state);
    EXPECT_EQ(f.ctx.LastMessageType, c.type);
    EXPECT_EQ(f.ctx.LastMessagePayload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameEvents,
    ::testing::Values(
        FrameCase{"Ok", MsgText, std::string("Upgrade OK!\0", 12), "UnReady", {EvUpgradeOk}},
        FrameCase{"Failure", MsgText, "[x] Upgrade Failure!\r\n", "UnReady", {EvUpgradeFailure}},
        // A unit that reports a failure is never counted as programmed.
        FrameCase{"BothTextsCountAsFailure", MsgText, "Upgrade Failure! Upgrade OK!", "UnReady", {EvUpgradeFailure}},
        FrameCase{"BothTextsOkFirstCountAsFailure", MsgText, "Upgrade OK!\r\nUpgrade Failure!", "UnReady", {EvUpgradeFailure}},
        FrameCase{"OtherText", MsgText, "hello", "UpgradeReady", {EvConsoleText}},
        FrameCase{"TextAfterAZeroByte", MsgText, std::string("x\0Upgrade OK!", 13), "UnReady", {EvUpgradeOk}},
        FrameCase{"HeaderRequest", MsgHeaderRequest, "", "UpgradeReady", {EvHeaderSent}},
        FrameCase{"Progress", MsgProgress, Progress(5), "UpgradeReady", {EvProgramming}},
        FrameCase{"UnknownTypeIsDropped", 9, "abc", "UpgradeReady", {}},
        FrameCase{"ForcedHeaderFromAReceiverIsDropped", MsgForcedHeader, "", "UpgradeReady", {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
