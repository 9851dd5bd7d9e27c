#include "keyconv/key_conversion.h"

#include <filesystem>
#include <ios>
#include <system_error>
#include <vector>

#include "platform/path_parts.h"
#include "platform/file_bytes.h"
#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

std::string KeyWorkingFolder(const std::string& keyFilePath) { return platform::FolderOfFile(keyFilePath); }

namespace {

// One step of the conversion: the tool's arguments and the file it must leave behind.
struct KeyTool {
    std::vector<std::string> arguments;
    const char* output;
};

// Removes `name` from the folder; a file that is not there is fine.
void RemoveOldOutput(const std::string& workingFolder, const char* name) {
    const std::string path = workingFolder + "/" + name;
    std::error_code error;
    std::filesystem::remove(std::filesystem::u8path(path), error);
    if (error) throw KeyToolFailure("cannot remove the old " + path + ": " + error.message());
}

}  // namespace

void RunKeyTools(const std::string& workingFolder, std::chrono::milliseconds timeLimit,
                 const std::atomic<bool>* stop) {
    const KeyTool tools[] = {
        {{"buildBlock2", "key.txt", "key.bin"}, "key.bin"},
        {{"block2", "key.bin", "-f"}, "block2.txt"},
    };
    // Outputs of an earlier run would otherwise pass for this run's, whatever the tools do.
    for (const KeyTool& tool : tools) RemoveOldOutput(workingFolder, tool.output);

    for (const KeyTool& tool : tools) {
        const ProcessResult result = RunProcess(tool.arguments, workingFolder, timeLimit, stop);
        if (!result.Succeeded()) throw KeyToolFailure(result.error);
        const std::string outputPath = workingFolder + "/" + tool.output;
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(outputPath), error))
            throw KeyToolFailure(CommandLineText(tool.arguments) + ": finished but left no " + outputPath);
    }
}

std::string KeyOutputPath(const std::string& chosenPath) {
    const size_t nameStart = platform::FileNameStart(chosenPath);
    const size_t dot = chosenPath.rfind('.');
    const bool nameHasDot = dot != std::string::npos && dot >= nameStart;
    return (nameHasDot ? chosenPath.substr(0, dot) : chosenPath) + ".rs232";
}

std::string WriteKeyPackage(const std::string& workingFolder, const std::string& chosenPath) {
    Rs232Header header(false);
    // Not a package: the whole file is the payload. Its failure names the file.
    header.ReadPackageFile(workingFolder + "/block2.txt");
    header.SetFields("QUORIX", "QUORIX", "00000000102", "FA020000", "001", "Extend", "");
    const std::string outputPath = KeyOutputPath(chosenPath);
    header.WritePackageFile(outputPath);
    return outputPath;
}

}  // namespace VelmarToolSet
