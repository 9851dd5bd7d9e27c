// Writes the fuzzers' seed inputs, made by the program's own writers and the test
// builders (nothing copied from elsewhere), into OUT/<target>/:
//   make_seeds OUT
// Seeds are small on purpose: the fuzzer grows them.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/ravenflash_config.h"
#include "sim/sample_image.h"
#include "sim/simulated_sender.h"
#include "support/archive_writer.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

namespace {

std::string outRoot;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = outRoot + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

std::string Package(const std::string& dataTypeName, const std::string& payload, bool invert) {
    Rs232Header header(invert);
    header.SetFields("AB", "CD", "00000000102", "FA020000", "001", dataTypeName, "V1");
    header.Payload = payload;
    return header.BuildPackage(true, invert);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT\n");
        return 2;
    }
    outRoot = argv[1];
    ::mkdir(outRoot.c_str(), 0755);

    Put("package", "app", Package("APP", std::string(64, 'a'), false));
    Put("package", "booter-inverted", Package("BOOTER", "boot", true));
    Put("package", "empty-payload", Package("Extend", "", false));
    Put("package", "sample", MakeSampleImage(200));

    sl_test::ListArchive one;
    one.buffers.push_back({});
    one.items = {0};
    Put("saved_list", "one", sl_test::WriteListArchive(one));
    sl_test::ListArchive shared;
    shared.buffers.resize(2);
    shared.buffers[1].force = true;
    shared.buffers[1].invert = true;
    shared.items = {0, -1, 1, 0};  // an empty item and a reference to an earlier object
    Put("saved_list", "shared", sl_test::WriteListArchive(shared));

    RavenflashConfig config;
    Put("config", "defaults", config.ToXml());
    config.AutoRestart = true;
    config.BaudRateIndex = 3;
    config.OperationSelectedCOM = {true, false, true};
    Put("config", "ticks", config.ToXml());

    Put("factory_text", "demo", MakeDemoFactoryBlock());
    Put("factory_text", "magic-only", MakeDemoFactoryBlock().substr(0, 16));
    return 0;
}
