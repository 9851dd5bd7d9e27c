// Prints how fast large upgrade files load: a package through AddFile and a saved list
// through the archive reader. Figures only; nothing is asserted.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/start_benchmark.h"
#include "upgrade_data/rs232_header.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// The length comes first, so the bytes themselves may hold spaces, newlines or zeros: "BENCH"
// becomes "5 BENCH".
std::string ArchiveString(const std::string& bytes) { return std::to_string(bytes.size()) + " " + bytes; }

double MiBPerSecond(size_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(took).count();
}

}  // namespace

int main() {
    bench::StartBenchmark();
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/bench_upgrade_data_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string packagePath = std::string(folder) + "/image.pck";
    const std::string listPath = std::string(folder) + "/list.rs232";
    const size_t imageSize = 16u << 20;

    Rs232Header header;
    header.SetFields("BENCH", "MODEL", "", "FA020000", "001", "APP", "V1");
    header.Payload.resize(imageSize);
    // i * 31 alone would repeat every 256 bytes; i >> 12 shifts the pattern by one for each 4096
    // bytes, so byte 0 is 0 but byte 4096 is 1.
    for (size_t i = 0; i < imageSize; ++i) header.Payload[i] = static_cast<char>(i * 31 + (i >> 12));
    header.WritePackageFile(packagePath);

    const std::string package = header.BuildPackage(true, false);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rounds below read it.
    std::ofstream(listPath, std::ios::binary)
        << "22 serialization::archive 3 0 0 0 0 1 0 1 3 1 0\n0 " << ArchiveString(package) << " -1 0 0 "
        << "5 BENCH 5 MODEL 0 8 FA020000 3 001 2 2 V1 " << ArchiveString(header.Payload) << " 0 " << imageSize
        << " 0 " << ArchiveString(packagePath) << " 0\n";

    for (int round = 0; round < 3; ++round) {
        UpgradeList list;
        auto start = Clock::now();
        list.AddFile(packagePath);
        const auto addTook = Clock::now() - start;

        start = Clock::now();
        list.LoadArchiveFile(listPath);
        const auto archiveTook = Clock::now() - start;

        // The saved list holds the image twice, once inside the package and once as the payload,
        // so its rate is taken over 2 * imageSize.
        std::printf("16 MiB package AddFile: %7.1f ms (%6.0f MiB/s)   saved list with it: %7.1f ms (%6.0f MiB/s)\n",
                    std::chrono::duration<double, std::milli>(addTook).count(), MiBPerSecond(imageSize, addTook),
                    std::chrono::duration<double, std::milli>(archiveTook).count(),
                    MiBPerSecond(2 * imageSize, archiveTook));
    }
    // rmdir removes only an empty folder, so both files go first.
    unlink(packagePath.c_str());
    unlink(listPath.c_str());
    rmdir(folder);
    return 0;
}
