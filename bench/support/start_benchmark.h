#pragma once
// What every benchmark does first thing in main (after forking a process of its own, if
// it forks one: this starts a thread).

namespace bench {

// The name of the thread that waits for an ending signal, for figures that count threads.
constexpr const char* kSignalThreadName = "bench-signals";

// Line-buffered stdout, so that a benchmark ended from outside still leaves every figure
// it printed; and its child processes ended when it exits or is ended by SIGINT, SIGTERM
// or SIGHUP.
void StartBenchmark();

}  // namespace bench
