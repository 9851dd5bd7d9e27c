// The line's records server: how fast units go up (records per second into a real
// PostgreSQL 15 of the benchmark's own, in the uploader's batches and one unit per
// transaction), and whether an upgrade run is any slower with a records server set
// (software-loader-cli upgrade --simulate, each way several times). Prints figures only.
//
//   bench_records_upload [units to upload, default 2000] [runs each way, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "records/record_store.h"
#include "records/record_uploader.h"
#include "records/server_link.h"
#include "records/utc_time.h"
#include "support/child_processes.h"
#include "support/package_builder.h"
#include "support/postgres_server.h"
#include "support/start_benchmark.h"
#include "support/test_upgrade_image.h"
#include "support/time_limit.h"

using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A records file of `units` units, none uploaded yet.
void FillRecords(const std::string& path, int units) {
    // The store closes when this function returns, before Throughput opens the same file for the
    // upload.
    records::RecordStore store(path, records::RecordStore::Access::ReadWrite);
    records::UnitRecord unit;
    unit.portDevice = "/dev/ttyUSB0";
    unit.imageName = "app.pck";
    unit.imageSize = 1048576;
    unit.imageCrc = "DEADBEEF";
    unit.bytesSent = 1048576;
    unit.averageSpeed = 11520;
    unit.statusText = "Upgrade finished";
    unit.consoleText = std::string(2048, 'c');  // a typical boot log's worth
    unit.station = "bench";
    unit.programVersion = "1.0.0";
    for (int i = 0; i < units; ++i) {
        unit.unitId.clear();  // a new one each
        unit.startTime = unit.endTime = records::FormatUtc(std::chrono::system_clock::now());
        store.Add(unit);
    }
}

// Times the upload of a freshly filled file into a database of its own, both named after the batch
// size: a batch of 1 uses throughput1 and throughput1.sqlite. Separate names keep one
// measurement's rows out of the next.
void Throughput(sl_test::PostgresServer& server, const std::string& folder, int units, size_t batch) {
    const std::string database = "throughput" + std::to_string(batch);
    const std::string url = server.CreateDatabase(database);
    const std::string path = folder + "/" + database + ".sqlite";
    FillRecords(path, units);
    // Filling the file and opening it stay outside the measured time. Access is read-write because
    // the upload also marks units in this file.
    records::RecordStore store(path, records::RecordStore::Access::ReadWrite);
    const auto start = Clock::now();
    size_t sent = 0;
    // Batches go up until a call reports 0 uploaded, so 2000 units sent one at a time take 2000
    // calls and a last one that finds nothing. An exception while connecting or sending ends this
    // measurement without a figure, and main goes on to the next.
    try {
        const auto link = records::ConnectToServer(url);
        while (const size_t went = records::UploadBatch(store, *link, batch).uploaded) sent += went;
    } catch (const std::exception& e) {
        std::printf("  batches of %zu: failed: %s\n", batch, e.what());
        return;
    }
    const double seconds = SecondsSince(start);
    std::printf("  batches of %3zu: %zu units in %.2f s = %.0f units/s (connect, send, mark in the file)\n", batch,
                sent, seconds, double(sent) / seconds);
}

// One upgrade run of the CLI; its wall time, or a negative time when it failed.
double UpgradeRun(const std::string& folder, const std::string& package, const std::string& server, int run) {
    // The name holds the run number and the mode, so no run adds to another's records: run 0
    // writes upgrade0-local.sqlite, or upgrade0-server.sqlite when a server is set.
    const std::string file =
        folder + "/upgrade" + std::to_string(run) + (server.empty() ? "-local" : "-server") + ".sqlite";
    std::vector<std::string> args = {SL_CLI_PATH, "upgrade", "--simulate", "4",     "--records",
                                     file,        "--station", "bench",     "--quiet"};
    if (!server.empty()) args.insert(args.end(), {"--records-server", server});
    args.push_back(package);
    const auto start = Clock::now();
    const pid_t child = bench::StartChild(args, {"", "/dev/null", -1, folder});
    if (child < 0) return -1;
    const bench::ChildResult result = bench::WaitChild(child, bench::TimeLimit(std::chrono::seconds(10)));
    const double seconds = SecondsSince(start);
    // The sign tells failure from success, and the size still shows how long the failed run
    // lasted.
    return result.Succeeded() ? seconds : -seconds;
}

// Runs the file-only upgrades first, then those with a server. All of them read the same package,
// and the server runs share one database.
void UpgradeSpeed(sl_test::PostgresServer& server, const std::string& folder, int runs) {
    const std::string url = server.CreateDatabase("upgrades");
    const std::string package = folder + "/app.pck";
    // The temporary stream closes at the end of this statement, so the package is completely
    // written before the first child process opens it.
    std::ofstream(package, std::ios::binary) << sl_test::MakePackage(2, sl_test::PatternPayload(2 * 1024 * 1024));
    for (const bool withServer : {false, true}) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) times.push_back(UpgradeRun(folder, package, withServer ? url : "", run));
        // Sorting puts the median at index size / 2: the middle one of 3 runs, the upper middle
        // one of 4. The printed list is therefore in order of time, not in the order the runs were
        // made.
        std::sort(times.begin(), times.end());
        std::string all;
        // Five characters are kept by cutting, not rounding: 1.234567 becomes 1.234 and 12.345678
        // becomes 12.34.
        for (double t : times) all += (all.empty() ? "" : ", ") + std::to_string(t).substr(0, 5);
        std::printf("  4 ports x 2 MiB %-18s median %.2f s (runs: %s)\n",
                    withServer ? "with a server:" : "file only:", times[times.size() / 2], all.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::StartBenchmark();
    const int units = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // atoi gives 0 for a word that is not a number, so such an argument ends here too. At least
    // one run is also what keeps the median's index inside the list.
    if (units <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_records_upload [units] [runs each way]\n");
        return 2;
    }
    sl_test::PostgresServer server;
    if (!server.Failure().empty()) {
        std::printf("PostgreSQL did not start: %s\n", server.Failure().c_str());
        return 1;
    }
    // Has to come before Throughput connects and before UpgradeRun starts its first child.
    setenv("PGPASSWORD", sl_test::PostgresServer::kPassword, 1);  // for this process and the runs it starts
    char pattern[] = "/tmp/bench-records-upload-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array and is
    // copied to a string only afterwards.
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;

    std::printf("Upload throughput into PostgreSQL 15 on 127.0.0.1 (%d units):\n", units);
    Throughput(server, folder, units, records::kUploadBatch);
    Throughput(server, folder, units, 1);
    std::printf("Upgrade speed, software-loader-cli upgrade --simulate 4 (full speed):\n");
    UpgradeSpeed(server, folder, runs);
    // The package and all records files lie in this folder, so it can go only after the last run
    // has ended.
    std::filesystem::remove_all(folder);
    return 0;
}
