// The settings file Config.xml: read it; when it reads, save it and read it back: the
// values must survive the round trip.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ios>
#include <string>

#include "settings/ravenflash_config.h"
#include "upgrade_data/archive_error.h"

namespace {

// One private folder for the fuzzing process's two files.
const std::string& Folder() {
    static const std::string folder = [] {
        // In memory where there is such a file system: the target writes two files a run.
        char inMemory[] = "/dev/shm/sl-fuzz-config-XXXXXX";
        char name[] = "/tmp/sl-fuzz-config-XXXXXX";
        if (::mkdtemp(inMemory)) return std::string(inMemory);
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

bool SameValues(const RavenflashConfig& a, const RavenflashConfig& b) {
    return a.AutoRestart == b.AutoRestart && a.SelectCOM == b.SelectCOM && a.SelectCOMIndex == b.SelectCOMIndex &&
           a.BaudRate == b.BaudRate && a.BaudRateIndex == b.BaudRateIndex &&
           a.OperationSelectedCOM == b.OperationSelectedCOM;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Folder() + "/in.xml";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    RavenflashConfig config;
    try {
        config.Load(input);
    } catch (const VelmarToolSet::ArchiveError&) {
        return 0;
    } catch (const std::ios_base::failure&) {
        return 0;
    }
    config.FilePath = Folder() + "/out.xml";
    config.Save();
    RavenflashConfig back;
    back.Load(config.FilePath);  // what we wrote must read without an error
    if (!SameValues(config, back)) std::abort();
    return 0;
}
