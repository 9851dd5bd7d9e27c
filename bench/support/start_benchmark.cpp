#include "start_benchmark.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "child_processes.h"

namespace bench {
namespace {

pid_t benchmarkPid = 0;

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// Waits for an ending signal, ends the children, then lets the signal end the benchmark
// as it would have. Every other thread has these signals blocked, so none of them is
// interrupted half-way through starting a child.
void EndOnSignal() {
    pthread_setname_np(pthread_self(), kSignalThreadName);
    const sigset_t set = EndingSignals();
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    KillAllChildren();
    ::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

}  // namespace

void StartBenchmark() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    benchmarkPid = getpid();
    std::atexit([] {
        if (getpid() == benchmarkPid) KillAllChildren();
    });
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every thread started later
    std::thread(EndOnSignal).detach();
}

}  // namespace bench
