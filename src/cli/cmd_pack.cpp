// software-loader-cli pack: wraps an image file into a package file.
//   pack --type NAME --address HEX [--text1 T] ... [--text5 T] [--invert] IN OUT
#include <cstdint>
#include <ios>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "platform/file_bytes.h"
#include "upgrade_data/rs232_header.h"

namespace cli {
namespace {

// Adds a pack subcommand that turns an image file into a package. The parser fills a shared
// PackOptions, with validators refusing or rewriting text on the way in, and the returned function
// later hands it to Pack. Pack fills one header object in stages (fields, payload, invert flag)
// and writes it last, so a failure in an earlier stage leaves the output path untouched.
struct PackOptions {
    std::string type;
    std::string address;
    std::string texts[5];
    bool invert = false;
    std::string input;
    std::string output;
};

// The package reader takes each text field as a word, so white space could not be read back.
const CLI::Validator kNoWhiteSpace(
    [](std::string& text) -> std::string {
        for (char c : text) {
            // The range runs from tab to carriage return, so line feed, vertical tab and form feed
            // are refused too.
            if (c == ' ' || (c >= '\t' && c <= '\r')) return "text must not contain white space";
        }
        // An empty string is how a CLI11 validator reports success; other text is the error shown.
        return "";
    },
    "", "NoWhiteSpace");

// "0x80000000", as other flashing tools write addresses, is the header's "80000000".
const CLI::Validator kHexDigits(
    [](std::string& text) -> std::string {
        // Erasing works on the parser's own text, so "0x1F00" is stored as "1F00". A bare "0x" is
        // too short to be stripped and then fails on its 'x'.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
        if (text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            return "address must be hexadecimal digits";
        }
        return "";
    },
    "HEX", "HexDigits");

int Pack(const PackOptions& options) {
    VelmarToolSet::Rs232Header header;
    try {
        // The arguments are all strings, so a swapped pair would still compile: the address sits
        // between texts 3 and 4, and the type between texts 4 and 5.
        header.SetFields(options.texts[0], options.texts[1], options.texts[2], options.address, options.texts[3],
                         options.type, options.texts[4]);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    try {
        header.Payload = VelmarToolSet::ReadFileBytes(options.input);
    } catch (const std::ios_base::failure& e) {
        std::cerr << e.what() << "\n";  // names the file and the reason
        return kExitFailure;
    }
    // The largest payload let through is 4294967295 bytes, the most a uint32_t can count.
    if (header.Payload.size() > std::numeric_limits<uint32_t>::max()) {
        std::cerr << options.input << ": image too large for a package (more than 4 GiB)\n";
        return kExitFailure;
    }
    header.Invert = options.invert;  // the writer inverts the address on the header's own flag
    try {
        header.WritePackageFile(options.output);
    } catch (const std::ios_base::failure& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    std::cout << options.output << ": package written, " << options.type << ", " << header.Payload.size()
              << " payload bytes\n";
    return kExitOk;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    // The options are bound by reference and filled after this lambda has returned, so shared
    // ownership must keep them alive.
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = app.add_subcommand("pack", "Wrap an image file into a package file (.pck, .bin, .rs232)");
    command->add_option("--type", options->type, "Data type name, e.g. APP, BOOTER, SYSCONFIG, \"VELMAR CA\"")
        ->required();
    command->add_option("--address", options->address, "Target address, hexadecimal text of at most 11 digits (a leading 0x is left out)")
        ->required()
        ->transform(kHexDigits);
    // These limits appear only in the help text; the check attached below looks at white space,
    // not length.
    const char* widths[] = {"at most 6", "at most 15", "at most 11", "at most 3", "at most 7"};
    for (int i = 0; i < 5; ++i) {
        // Names count from 1 and the array from 0: --text1 fills texts[0].
        command->add_option("--text" + std::to_string(i + 1), options->texts[i],
                            std::string("Header text field, ") + widths[i] + " characters, no white space")
            ->check(kNoWhiteSpace);
    }
    command->add_flag("--invert", options->invert, "Write the address field bit-inverted");
    command->add_option("IN", options->input, "Image file whose bytes become the payload")->required();
    command->add_option("OUT", options->output, "Package file to write")->required();
    // Capturing the pointer by value holds the options until the command runs.
    return [options] { return Pack(*options); };
});

}  // namespace
}  // namespace cli
