// software-loader-cli pack and inspect, run as a separate program on real files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/cli_runner.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "upgrade_data/rs232_header.h"
#include "upgrade_data/upgrade_list.h"

using namespace VelmarToolSet;
using sl_test::RunCli;

namespace {

// Bytes of every value, white space and line ends included.
std::string Image(size_t size) {
    // The factor 7 is odd, so the first term runs through 256 different values before it repeats,
    // and i / 251 adds one more step every 251 bytes so that the blocks of 256 differ. Byte 0 is
    // 0, while byte 256 is (1792 + 1) & 0xFF = 1. A block that was dropped, repeated or moved
    // therefore shows when the payload is compared.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture object for each test, so each has its own folder_ member and the
// tests may use the same file names, such as image.bin, without passing data to each other.
class CliPackInspectTest : public ::testing::Test {
protected:
    sl_test::TempFolder folder_;
};

TEST_F(CliPackInspectTest, PackThenInspectRoundTrips) {
    // 300 * 1024 is 307200, the number the PayloadLength and payload lines of inspect must show
    // below.
    const std::string image = Image(300 * 1024);
    const std::string in = folder_.Write("image.bin", image);
    const std::string out = folder_.PathOf("image.pck");
    auto pack = RunCli({"pack", "--type", "SYSCONFIG", "--address", "FA020000", "--text1", "DEMO", "--text2",
                        "Model-7", "--text3", "HW2", "--text4", "001", "--text5", "V1.2", in, out});
    // This has to be an ASSERT: when pack fails there is no package to go on with, and the checks
    // below would only bury the real reason, which is in pack.err.
    ASSERT_EQ(pack.exitCode, 0) << pack.err;

    auto inspect = RunCli({"inspect", out});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
    const std::string& o = inspect.out;
    EXPECT_TRUE(Contains(o, out + ": package\n")) << o;
    // The fill counts give the width of each field: 6 letters and 4 fill bytes make a tag of 10,
    // "DEMO" and 3 make a Text1 of 7, "Model-7" and 9 make a Text2 of 16. The blanks between label
    // and value are part of the expected text, so a change to the column layout of inspect fails
    // here.
    EXPECT_TRUE(Contains(o, "tag            \"KYINFO\" + 4 fill bytes (normal)")) << o;
    EXPECT_TRUE(Contains(o, "Text1          \"DEMO\" + 3 fill bytes")) << o;
    EXPECT_TRUE(Contains(o, "Text2          \"Model-7\" + 9 fill bytes")) << o;
    EXPECT_TRUE(Contains(o, "Text3          \"HW2\"")) << o;
    EXPECT_TRUE(Contains(o, "Text4          \"001\"\n")) << o;
    EXPECT_TRUE(Contains(o, "Text5          \"V1.2\"")) << o;
    EXPECT_TRUE(Contains(o, "AddressText    \"FA020000\"\n")) << o;
    EXPECT_TRUE(Contains(o, "DataType       7 (SYSCONFIG)")) << o;
    EXPECT_TRUE(Contains(o, "PayloadLength  307200\n")) << o;
    EXPECT_TRUE(Contains(o, "payload        307200 bytes")) << o;
    EXPECT_FALSE(Contains(o, "MISMATCH")) << o;

    // What pack wrote is a package for the program itself.
    std::ifstream file(out, std::ios::binary);
    // The package is now read with the library's own parser inside the test process, so the result
    // does not rest on pack and inspect agreeing with each other. Payload must equal the input
    // byte for byte, and AddressText comes back without its fill.
    Rs232Header header;
    ASSERT_TRUE(header.ParsePackage(file));
    EXPECT_EQ(header.Payload, image);
    EXPECT_EQ(header.AddressText, "FA020000");

    UpgradeList list;
    // The APP package goes in first so that the order is put to the test: the SYSCONFIG package is
    // added second, yet AddFile must return index 0 for it, and At(0) must then be the new
    // package.
    list.AddFile(folder_.Write("first.pck", sl_test::MakePackage(2, "app")));
    EXPECT_EQ(list.AddFile(out), 0);  // SYSCONFIG without BOOTER goes first
    EXPECT_EQ(list.At(0)->Header.Payload, image);
    // Data holds the whole file, the 82 header bytes and then the payload, here 82 + 307200 =
    // 307282 bytes, whereas Header.Payload is the image alone.
    EXPECT_EQ(list.At(0)->Data.size(), 82 + image.size());
}

// With --invert the address field is stored with its bits flipped. Both readers have to undo that:
// inspect shows the plain digits and mentions the inversion, and LoadFromFile leaves the plain
// digits in Data.
TEST_F(CliPackInspectTest, InvertedAddressIsPlainOnceLoaded) {
    const std::string in = folder_.Write("image.bin", Image(1000));
    const std::string out = folder_.PathOf("inverted.pck");
    ASSERT_EQ(RunCli({"pack", "--type", "BOOTER", "--address", "FA020000", "--invert", in, out}).exitCode, 0);
    auto inspect = RunCli({"inspect", out});
    EXPECT_EQ(inspect.exitCode, 0);
    EXPECT_TRUE(Contains(inspect.out, "AddressText    \"FA020000\" (field bit-inverted)")) << inspect.out;

    UpgradeBuf_ID buffer;
    ASSERT_TRUE(buffer.LoadFromFile(out));
    // The address field starts at byte 45 and is 12 bytes wide, 8 digits and 4 zero bytes. The
    // length 12 must be given to std::string, because the literal alone would end at the first
    // zero byte and the comparison would miss the fill.
    EXPECT_EQ(buffer.Data.substr(45, 12), std::string("FA020000\0\0\0\0", 12));
}

TEST_F(CliPackInspectTest, AnAddressWithALeading0xIsTheSameAddress) {
    const std::string in = folder_.Write("image.bin", Image(1000));
    const std::string plain = folder_.PathOf("plain.pck");
    const std::string prefixed = folder_.PathOf("prefixed.pck");
    ASSERT_EQ(RunCli({"pack", "--type", "APP", "--address", "80000000", in, plain}).exitCode, 0);
    ASSERT_EQ(RunCli({"pack", "--type", "APP", "--address", "0x80000000", in, prefixed}).exitCode, 0);
    // Comparing whole files shows more than equal addresses: the prefix must leave no trace in any
    // byte, and two runs of pack with the same input must give the same file.
    EXPECT_EQ(sl_test::ReadWholeFile(prefixed), sl_test::ReadWholeFile(plain));
    // This run names the prefixed package again as its output, so it must stay behind the
    // comparison above. A prefix with nothing after it is a usage error, exit code 2, and not
    // address 0.
    EXPECT_EQ(RunCli({"pack", "--type", "APP", "--address", "0x", in, prefixed}).exitCode, 2) << "no digits";
}

// The two exit codes are kept apart: 1 is for a value or file that is refused while packing, 2 for
// a command line that is refused as such. Type names are case-sensitive, so "booter" is unknown.
// The length limits lie below the field widths: 7 characters are too many for the 7 bytes of
// Text1, and 12 too many for the 12 bytes of the address.
TEST_F(CliPackInspectTest, PackRefusals) {
    const std::string in = folder_.Write("image.bin", "abc");
    const std::string out = folder_.PathOf("out.pck");
    struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        // An empty string means that the text is not compared and the exit code alone decides, as
        // in the cases that expect exit code 2.
        std::string err;
    } cases[] = {
        {"UnknownType", {"pack", "--type", "booter", "--address", "1", in, out}, 1, "error argument DataType\n"},
        {"TextTooLong", {"pack", "--type", "APP", "--address", "1", "--text1", "1234567", in, out}, 1,
         "error argument length\n"},
        {"AddressTooLong", {"pack", "--type", "APP", "--address", "123456789012", in, out}, 1,
         "error argument length\n"},
        {"MissingInput", {"pack", "--type", "APP", "--address", "1", folder_.PathOf("none"), out}, 1,
         "error: Cannot Open File: " + folder_.PathOf("none") + ": No such file or directory\n"},
        {"OutputFolderMissing", {"pack", "--type", "APP", "--address", "1", in, folder_.PathOf("no/out.pck")}, 1,
         "出错：无法打开输入文件: " + folder_.PathOf("no/out.pck") + ": No such file or directory\n"},
        {"NoType", {"pack", "--address", "1", in, out}, 2, ""},
        {"AddressNotHex", {"pack", "--type", "APP", "--address", "FAZ0", in, out}, 2, ""},
        {"TextWithBlank", {"pack", "--type", "APP", "--address", "1", "--text2", "a b", in, out}, 2, ""},
        {"NoOutput", {"pack", "--type", "APP", "--address", "1", in}, 2, ""},
    };
    for (const auto& c : cases) {
        auto run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err) << c.name;
        }
    }
    // Opening for reading does not create a file, so is_open() tells whether one exists. One check
    // after the loop is enough, since the cases that give an output path in the existing folder
    // all give this one.
    std::ifstream written(out);
    EXPECT_FALSE(written.is_open());  // no refused run left a file behind
}

TEST_F(CliPackInspectTest, InspectShowsTheForcedTag) {
    sl_test::PackageFields forced;
    forced.tag = "DLDFDA";
    // Only the tag differs from a default package, and inspect must still accept it with exit code
    // 0: a forced package is a valid kind, not a damaged one.
    auto run = RunCli({"inspect", folder_.Write("forced.pck", sl_test::MakePackage(forced, "data"))});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "tag            \"DLDFDA\" + 4 fill bytes (forced)")) << run.out;
}

TEST_F(CliPackInspectTest, InspectSavedList) {
    // The list is written by the test's own helper, and the image paths in it are not created
    // here. Inspect therefore has to describe the list from what the archive holds, without
    // needing the images.
    sl_test::ListArchive archive;
    archive.buffers.resize(2);
    archive.buffers[0].fileName = "/images/boot.pck";
    archive.buffers[0].dataTypeToken = 6;
    archive.buffers[0].id = 3;
    archive.buffers[0].force = true;
    archive.buffers[0].payloadLength = 4096;
    archive.buffers[1].fileName = "/images/app.pck";
    archive.items = {0, 1};
    const std::string text = sl_test::WriteListArchive(archive);
    auto run = RunCli({"inspect", folder_.Write("list.rs232", text)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "saved upgrade list, 2 buffers")) << run.out;
    // The fields are matched as one run of text, so their order and the absence of other lines
    // between them are checked along with the values. Token 6 must be shown with its name, BOOTER.
    EXPECT_TRUE(Contains(run.out, "[0] /images/boot.pck\n      DataType       6 (BOOTER)\n      Id             3\n"
                                  "      Force          yes\n      PayloadLength  4096\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "[1] /images/app.pck")) << run.out;

    // Cutting the last 10 bytes leaves the start of the archive whole, so the file is still
    // recognised as a saved list. The error must then be about the stream, not the "neither a
    // package nor a saved upgrade list" of a foreign file.
    const std::string broken = folder_.Write("broken.rs232", text.substr(0, text.size() - 10));
    run = RunCli({"inspect", broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, broken + ": saved upgrade list cannot be read: stream error\n");
}

TEST_F(CliPackInspectTest, InspectRefusals) {
    sl_test::PackageFields badPayload;
    badPayload.breakPayloadCrc = true;
    // These 28 characters are fewer than the 82 bytes of a package header, which is why the
    // message expected below gives the file's shortness as the reason.
    const std::string text = folder_.Write("notes.txt", "some text that is no package");
    const std::string damaged = folder_.Write("damaged.pck", sl_test::MakePackage(badPayload, "data"));
    sl_test::PackageFields overLong;
    overLong.statedLength = 5000;
    const std::string lying = folder_.Write("lying.pck", sl_test::MakePackage(overLong, "data"));
    const std::string missing = folder_.PathOf("missing.pck");
    struct {
        const char* name;
        std::string path;
        std::string err;
    } cases[] = {
        {"PlainText", text, text + ": neither a package nor a saved upgrade list (shorter than a package header, "
                                   "no archive signature)\n"},
        {"PayloadCrc", damaged, damaged + ": not a valid package: payload CRC mismatch\n"},
        {"LengthBeyondPayload", lying,
         lying + ": not a valid package: length field says 5000 bytes, the payload holds 4\n"},
        {"Missing", missing, missing + ": No such file or directory\n"},
        {"Folder", folder_.Path(), folder_.Path() + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        auto run = RunCli({"inspect", c.path});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // The whole of standard error is compared, so each refusal must be exactly one line that
        // starts with the path as it was given.
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

// A receiver told of more bytes than the file holds would ask for blocks that are not
// there: inspect says so, and upgrade refuses the file before any port starts.
TEST_F(CliPackInspectTest, LengthFieldBeyondThePayload) {
    sl_test::PackageFields overLong;
    // 101 against a payload of 100 bytes is the smallest excess there can be, so a check that is
    // off by one fails here.
    overLong.statedLength = 101;
    const std::string payload(100, 'x');
    // The same bytes are saved under two extensions, because the verdict must come from the
    // content and not from the file name.
    for (const char* name : {"lying.pck", "lying.bin"}) {
        const std::string path = folder_.Write(name, sl_test::MakePackage(overLong, payload));
        auto inspect = RunCli({"inspect", path});
        EXPECT_EQ(inspect.exitCode, 1) << name;
        EXPECT_TRUE(Contains(inspect.out, "PayloadLength  101 MORE THAN THE PAYLOAD\n")) << inspect.out;

        // The port does not exist, so an upgrade that got as far as opening it would report
        // "Cannot Open COM". That this text is missing shows the package was refused first.
        auto upgrade = RunCli({"upgrade", "--port", "/nonexistent/ttyUSB0", path});
        EXPECT_EQ(upgrade.exitCode, 1) << name;
        EXPECT_TRUE(Contains(upgrade.err, "Broken package " + path + ": length field says 101 bytes, the payload "
                                          "holds 100"))
            << upgrade.err;
        EXPECT_FALSE(Contains(upgrade.out, "Cannot Open COM")) << "no port started: " << upgrade.out;
    }
    // A length that fits (a shorter one included) is no fault.
    overLong.statedLength = 99;
    const std::string shorter = folder_.Write("shorter.pck", sl_test::MakePackage(overLong, payload));
    EXPECT_EQ(RunCli({"inspect", shorter}).exitCode, 0);
}

TEST_F(CliPackInspectTest, HelpAndUsage) {
    for (const char* command : {"pack", "inspect"}) {
        auto help = RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(Contains(help.out, "Usage")) << command << help.out;
    }
    auto help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "pack")) << help.out;
    EXPECT_TRUE(Contains(help.out, "inspect")) << help.out;
    // Help that was asked for is a success on standard output. A call without a command, or an
    // inspect without a file, is a usage error with exit code 2.
    EXPECT_EQ(RunCli({}).exitCode, 2);
    EXPECT_EQ(RunCli({"inspect"}).exitCode, 2);
}

}  // namespace
