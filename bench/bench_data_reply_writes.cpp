// What answering a data request with one write (data and CRC together) saves against
// two writes (data, then CRC): the bytes on the wire are the same. Replies go through a
// PCCOM to a pseudo-terminal that another thread drains. Prints figures; asserts nothing.
//   bench_data_reply_writes [blocks, default 4000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "upgrade_data/crc32.h"
#include "serial/pccom.h"
#include "sim/pty_pair.h"
#include "support/start_benchmark.h"
#include "support/time_limit.h"

using VelmarToolSet::Crc32Mpeg2;
using VelmarToolSet::PCCOM;
using VelmarToolSet::PtyPair;
using VelmarToolSet::PutBE32;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Data replies written to a pseudo-terminal that another thread drains; microseconds
// per block, or a negative value when the round did not finish within its limit.
double ReplyWrites(bool oneWrite, unsigned blockSize, int blocks) {
    PtyPair pty;
    PCCOM port(115200, pty.SlavePath());
    if (!port.Open()) {
        std::printf("cannot open %s\n", pty.SlavePath().c_str());
        return 0;
    }
    const long long total = static_cast<long long>(blocks) * (blockSize + 4);
    const bench::Deadline deadline(bench::TimeLimit(bench::FullSpeedIdeal(double(total))));
    std::atomic<bool> written{false};
    std::thread drain([&] {
        long long got = 0;
        char buffer[65536];
        // Past the deadline the writer stops; what it wrote is still drained so it can.
        while (got < total && !(written && deadline.Passed())) {
            const ssize_t n = ::read(pty.MasterFd(), buffer, sizeof buffer);
            if (n > 0) got += n;
            else std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::string data(blockSize, 'x');
    std::string crc;
    PutBE32(crc, Crc32Mpeg2(data));
    const std::string both = data + crc;
    const auto start = Clock::now();
    for (int i = 0; i < blocks && !deadline.Passed(); ++i) {
        if (oneWrite) {
            port.Write(both.data(), static_cast<unsigned>(both.size()));
        } else {
            port.Write(data.data(), blockSize);
            port.Write(crc.data(), 4);
        }
    }
    written = true;
    drain.join();
    if (deadline.Passed()) {
        bench::PrintDidNotFinish("block " + std::to_string(blockSize) + (oneWrite ? "  one write " : "  two writes") +
                                     " round",
                                 deadline.Limit());
        return -1;
    }
    return Seconds(Clock::now() - start) * 1e6 / blocks;
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 4000;
    constexpr int kRounds = 7;  // the median of several rounds steadies a busy machine's figures
    for (unsigned block : {64u, 256u, 2048u, 8192u}) {
        for (bool one : {false, true}) {
            std::vector<double> rounds;
            for (int r = 0; r < kRounds; ++r) {
                const double micros = ReplyWrites(one, block, blocks);
                if (micros < 0) break;
                rounds.push_back(micros);
            }
            if (rounds.size() < size_t(kRounds)) continue;
            std::sort(rounds.begin(), rounds.end());
            std::printf("block %5u  %s  %7.1f us per block (median of %d rounds of %d blocks)\n", block,
                        one ? "one write " : "two writes", rounds[kRounds / 2], kRounds, blocks);
        }
    }
    return 0;
}
