// Writes the fuzzers' seed inputs, made by the program's own writers and the test
// builders (nothing copied from elsewhere), into OUT/<target>/:
//   make_seeds OUT
// Seeds are small on purpose: the fuzzer grows them.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "settings/ravenflash_config.h"
#include "sim/sample_image.h"
#include "sim/simulated_sender.h"
#include "protocol/frame.h"
#include "protocol/loading_side.h"
#include "support/archive_writer.h"
#include "upgrade_data/crc32.h"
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

// What a port hands over, as the scripted ports of the stream fuzzers read it: each
// arrival a length byte and its bytes (at most 255); "" is a read that finds nothing.
std::string Arrivals(const std::vector<std::string>& chunks) {
    std::string out;
    for (const std::string& chunk : chunks) {
        if (chunk.empty()) out.push_back('\0');
        for (size_t at = 0; at < chunk.size(); at += 255) {
            const std::string piece = chunk.substr(at, 255);
            out.push_back(static_cast<char>(piece.size()));
            out += piece;
        }
    }
    return out;
}

std::string DataRequest(uint16_t length, uint32_t offset) {
    return BuildFrame(MsgDataRequest, DataRequestPayload(length, offset));
}

std::string Progress(uint32_t percent) { return BuildFrame(MsgProgress, ProgressPayload(percent)); }

std::string Block(const std::string& bytes) {
    std::string reply = bytes;
    PutBE32(reply, Crc32Mpeg2(bytes));
    return reply;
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

    // A boot loader taking an image: banner, header request, two blocks, progress, OK.
    Put("protocol_worker", "upgrade",
        Arrivals({"boot 1.0\n", "", BuildFrame(MsgHeaderRequest, HeaderRequestPayload()), DataRequest(256, 0), Progress(40),
                  DataRequest(256, 256), Progress(100), BuildFrame(MsgText, TextPayload(kUpgradeOkText))}));
    Put("protocol_worker", "failure",
        Arrivals({BuildFrame(MsgHeaderRequest, HeaderRequestPayload()), DataRequest(3000, 0),
                  BuildFrame(MsgText, TextPayload(kFlashFailureReport))}));
    Put("protocol_worker", "noise", Arrivals({"\x02\xff\x01", "", "text\x00\x02\x05", ""}));

    // A receiver sending 3000 bytes of program data back: the drain's silence, the header
    // answer, then the two blocks the PC asks for.
    const std::string data = MakeDemoProgramData(3000);
    const std::string header = Package("Extend", data, false).substr(0, 78);
    Put("read_back", "programs",
        std::string(1, '\0') + Arrivals({"", "", "", BuildFrame(MsgHeader, header), Block(data.substr(0, 2048)),
                                          Block(data.substr(2048)), ""}));
    std::string debug;
    PutBE32(debug, 0x1234);
    Put("read_back", "debug-mode", std::string(1, '\1') + Arrivals({"", "", "", BuildFrame(MsgDebugMode, debug), ""}));
    return 0;
}
