// software-loader-cli factory-text BLOCK OUT.ftc
// Writes a factory default data block (a file holding the bytes read back from a
// receiver) as the factory data text file. A block without the factory data magic is
// refused: nothing is written and the exit code is 1.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "export/factory_data_text.h"
#include "export/read_back_file.h"
#include "platform/file_bytes.h"

namespace cli {
namespace {

struct FactoryTextOptions {
    std::string block;
    std::string output;
};

int WriteFactoryText(const FactoryTextOptions& options) {
    std::string block;
    try {
        block = VelmarToolSet::ReadFileBytes(options.block);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";  // names the file and the reason
        return kExitFailure;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    // Refused before anything is written, so that no file is left behind.
    if (!VelmarToolSet::IsFactoryDataBlock(bytes, block.size())) {
        std::cerr << options.block << ": no factory data (it does not begin with \"evileyes\")\n";
        return kExitFailure;
    }
    try {
        VelmarToolSet::SaveFactoryDataTextFile(bytes, block.size(), options.output);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<FactoryTextOptions>();
    CLI::App* command = app.add_subcommand("factory-text", "Write a factory default data block as a .ftc text file");
    command->add_option("block", options->block, "File holding the factory default data block")->required();
    command->add_option("output", options->output, "The .ftc text file to write")->required();
    return [options] { return WriteFactoryText(*options); };
});

}  // namespace
}  // namespace cli
