// A receiver's answers to a read-back (header, debug and text frames, block replies,
// silence) into the read-back worker. Checks that the worker ends, that what it hands
// over for saving is no longer than its buffer allows and was taken from what the
// receiver sent, and that it reports at most one end.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_comm.h"
#include "protocol/line_manager.h"
#include "protocol/read_back_job.h"
#include "protocol/upgrade_line.h"

using namespace VelmarToolSet;

namespace {

// One line whose next port is the one the current input plays.
class FuzzLineManager : public UpgradeLineManager {
public:
    std::string& PortName(int, std::string& out) override { return out = "FUZZ0"; }
    std::shared_ptr<UpgradeLine> Line(int) override { return line_; }
    std::shared_ptr<UpgradeLineInfo> LineInfo(int) override { return info_; }
    std::shared_ptr<Comm> CreateComm(int) override { return next; }
    int Count() override { return 1; }

    std::shared_ptr<Comm> next;

private:
    std::shared_ptr<UpgradeLine> line_ = std::make_shared<UpgradeLine>(0);
    std::shared_ptr<UpgradeLineInfo> info_ = std::make_shared<UpgradeLineInfo>(0);
};

FuzzLineManager& Manager() {
    static const std::shared_ptr<FuzzLineManager> manager = [] {
        auto made = std::make_shared<FuzzLineManager>();
        InstallLineManager(made);
        return made;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzLineManager& manager = Manager();
    auto port = std::make_shared<sl_fuzz::FuzzComm>(data + 1, size - 1);
    manager.next = port;
    auto job = std::make_shared<ReadBackJob>();
    job->kind = (data[0] & 1) ? ReadKind::FactoryDefault : ReadKind::Programs;

    std::vector<int> ends;  // values of code 19
    std::shared_ptr<UpgradeLine> line = manager.Line(0);
    line->StartRead([&](int, int code, int value) { if (code == EvReadFinished) ends.push_back(value); }, job);
    line->JoinWorker();  // a worker that never ends shows as the fuzzer's time-out
    manager.next.reset();

    if (ends.size() > 1) std::abort();
    if (ends.empty() || ends[0] == 0) return 0;
    const size_t count = static_cast<size_t>(ends[0]);
    if (count + 4 > job->buffer.size()) std::abort();
    // Every saved byte came from the receiver: each 2048-byte block stands in the input.
    for (size_t at = 0; at < count; at += 2048) {
        const size_t length = std::min<size_t>(2048, count - at);
        const std::string block(reinterpret_cast<const char*>(job->buffer.data() + at), length);
        if (port->Stream().find(block) == std::string::npos) std::abort();
    }
    return 0;
}
