// A receiver's answers to a read-back (header, debug and text frames, block replies,
// silence) into the read-back worker. Checks that the worker ends, that what it hands
// over for saving is no longer than its buffer allows and was taken from what the
// receiver sent, and that it reports at most one end.
//
// The first input byte picks the kind of data asked for (bit 0) and whether the line goes
// silent or is lost when the receiver has said all (bit 1). The read-back runs on this
// thread on the port's own clock, so its time-outs pass as soon as the input is used up;
// line and job are made once and used again for every input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_port.h"
#include "protocol/read_back_job.h"
#include "protocol/read_back_worker.h"
#include "protocol/upgrade_line.h"
#include "serial/baud_rates.h"

using namespace VelmarToolSet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static UpgradeLine line(0);
    static ReadBackJob job;
    job.kind = (data[0] & 1) ? ReadKind::FactoryDefault : ReadKind::Programs;
    job.state.store(kReadBackReading);
    const auto atEnd = (data[0] & 2) ? sl_fuzz::AtEnd::Silence : sl_fuzz::AtEnd::Lost;
    sl_test::FakeComm port;
    const std::string stream = sl_fuzz::FeedInput(port, data + 1, size - 1, atEnd);

    std::vector<int> ends;  // values of EvReadFinished
    RunReadBack(line, port, job, [&](int, int code, int value) { if (code == EvReadFinished) ends.push_back(value); },
                kDefaultBaudRate, [&port] { return port.Now(); });

    if (ends.size() > 1) std::abort();
    if (ends.empty() || ends[0] == 0) return 0;
    const size_t count = static_cast<size_t>(ends[0]);
    if (count + 4 > job.buffer.size()) std::abort();
    // Every saved byte came from the receiver: each 2048-byte block stands in the input.
    for (size_t at = 0; at < count; at += 2048) {
        const size_t length = std::min<size_t>(2048, count - at);
        const std::string block(reinterpret_cast<const char*>(job.buffer.data() + at), length);
        if (stream.find(block) == std::string::npos) std::abort();
    }
    return 0;
}
