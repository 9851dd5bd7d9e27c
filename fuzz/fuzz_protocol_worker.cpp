// A receiver's byte stream into the protocol worker and its states, with an image
// queued: every frame type, partial frames, garbage, huge length fields. Checks that
// the worker sends nothing but the image's header frame and blocks of the image with
// their CRC, and that no image is reported programmed before its header went out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_port.h"
#include "upgrade_data/crc32.h"
#include "protocol/frame.h"
#include "protocol/protocol_worker.h"
#include "protocol/upgrade_line.h"
#include "sim/sample_image.h"
#include "upgrade_data/package_check.h"
#include "upgrade_data/upgrade_buf.h"

using namespace VelmarToolSet;

namespace {

const UpgradeBufPtr& Image() {
    static const UpgradeBufPtr image = [] {
        auto buffer = std::make_shared<UpgradeBuf_ID>();
        buffer->Data = MakeSampleImage(3000);
        buffer->Id = 7;
        return buffer;
    }();
    return image;
}

// A data block reply: bytes of the image's payload followed by their CRC.
bool IsBlockOfTheImage(const std::string& write, const std::string& data) {
    if (write.size() < 4) return false;
    const std::string body = write.substr(0, write.size() - 4);
    if (Crc32Mpeg2(write.data(), write.size()) != 0) return false;
    for (size_t at = data.find(body, PackageLayout::kHeaderSize); at != std::string::npos; at = data.find(body, at + 1))
        if (at >= PackageLayout::kHeaderSize) return true;
    return body.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto port = std::make_shared<sl_test::FakeComm>();
    sl_fuzz::FeedInput(*port, data, size);
    UpgradeLine line(0);
    bool headerSent = false;
    bool programmedEarly = false;
    NotificationCallback callback = [&](int, int code, int) {
        if (code == EvHeaderSent) headerSent = true;
        if (code == EvUpgradeOk && !headerSent) programmedEarly = true;
    };
    ProtocolWorker worker(line);
    worker.SetMinimumSilentTurn(std::chrono::milliseconds(0));
    worker.SetReopenInterval(std::chrono::hours(1));
    if (!worker.BeginWith(callback, port)) return 0;
    line.QueueBuffer(Image());
    // The input's end pulls the cable; a few turns more would only wait for the device.
    for (int turns = 0; turns < 100000 && !worker.PortLost(); ++turns) worker.Turn();
    line.Close();
    worker.Turn();

    if (programmedEarly) std::abort();
    const std::string& image = Image()->Data;
    const std::string header = BuildFrame(MsgHeader, image.substr(0, 78));
    const std::string forced = BuildFrame(MsgForcedHeader, image.substr(0, 78));
    for (const std::string& write : port->Writes())
        if (write != header && write != forced && !IsBlockOfTheImage(write, image)) std::abort();
    return 0;
}
