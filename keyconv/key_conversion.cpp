#include "keyconv/key_conversion.h"

#include <ios>

#include "upgrade_data/file_bytes.h"
#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

std::string KeyWorkingFolder(const std::string& keyFilePath) {
    const size_t slash = keyFilePath.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return keyFilePath.substr(0, slash);
}

KeyToolsReport RunKeyTools(const std::string& workingFolder) {
    KeyToolsReport report;
    report.buildBlock2 = RunProcess({"buildBlock2", "key.txt", "key.bin"}, workingFolder);
    report.block2 = RunProcess({"block2", "key.bin", "-f"}, workingFolder);
    return report;
}

std::string KeyOutputPath(const std::string& chosenPath) {
    const size_t slash = chosenPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = chosenPath.rfind('.');
    const bool nameHasDot = dot != std::string::npos && dot >= nameStart;
    return (nameHasDot ? chosenPath.substr(0, dot) : chosenPath) + ".rs232";
}

std::string WriteKeyPackage(const std::string& workingFolder, const std::string& chosenPath) {
    const std::string blockPath = workingFolder + "/block2.txt";
    Rs232Header header(false);
    try {
        header.ReadPackageFile(blockPath);  // not a package: the whole file is the payload
    } catch (const std::ios_base::failure& error) {
        throw FileFailure(std::string(error.what()) + ": " + blockPath);
    }
    header.SetFields("QUORIX", "QUORIX", "00000000102", "FA020000", "001", "Extend", "");
    const std::string outputPath = KeyOutputPath(chosenPath);
    try {
        header.WritePackageFile(outputPath);
    } catch (const std::ios_base::failure& error) {
        throw FileFailure(std::string(error.what()) + ": " + outputPath);
    }
    return outputPath;
}

}  // namespace VelmarToolSet
