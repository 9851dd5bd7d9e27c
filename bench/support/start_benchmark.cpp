#include "start_benchmark.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "child_processes.h"

namespace bench {
namespace {

pid_t benchmarkPid = 0;

// Ends the children, then lets the signal end the benchmark as it would have. A process
// forked from the benchmark inherits the handler and just ends.
void EndOnSignal(int signal) {
    if (getpid() == benchmarkPid) KillAllChildren();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void StartBenchmark() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    benchmarkPid = getpid();
    std::atexit([] {
        if (getpid() == benchmarkPid) KillAllChildren();
    });
    struct sigaction action{};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace bench
