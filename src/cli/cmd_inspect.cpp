// software-loader-cli inspect: what a package file or a saved upgrade list holds.
#include <cstdio>
#include <ios>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command_registry.h"
#include "upgrade_data/archive_error.h"
#include "upgrade_data/data_type.h"
#include "platform/file_bytes.h"
#include "upgrade_data/package_check.h"
#include "upgrade_data/rs232_header.h"
#include "upgrade_data/upgrade_list.h"

namespace cli {
namespace {

using namespace VelmarToolSet;

// Quoted text with trailing 0x00 fill left out and other unprintable bytes as \xNN.
std::string Shown(const std::string& text) {
    const size_t end = text.find_last_not_of('\0') + 1;  // npos + 1 == 0
    std::string shown = "\"";
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    shown += "\"";
    if (end < text.size()) shown += " + " + std::to_string(text.size() - end) + " fill bytes";
    return shown;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string TypeText(uint8_t type) {
    const std::string name = DataTypeName(type);
    return std::to_string(type) + " (" + (name.empty() ? "unknown" : name) + ")";
}

void PrintCrc(const char* label, uint32_t stored, uint32_t computed) {
    std::cout << "  " << label << Hex32(stored)
              << (stored == computed ? " OK" : " MISMATCH, computed " + Hex32(computed)) << "\n";
}

int InspectPackage(const std::string& path, const std::string& bytes, const PackageCheck& check) {
    std::cout << path << ": package\n";
    std::cout << "  tag            " << Shown(check.tag) << (check.forcedTag ? " (forced)" : " (normal)") << "\n";
    Rs232Header header;
    header.ReadPackageBytes(bytes.data(), bytes.size());
    if (check.HeaderCrcOk()) {
        std::cout << "  Text1          " << Shown(header.Text1) << "\n"
                  << "  Text2          " << Shown(header.Text2) << "\n"
                  << "  Text3          " << Shown(header.Text3) << "\n"
                  << "  Text4          " << Shown(header.Text4) << "\n"
                  << "  Text5          " << Shown(bytes.substr(PackageLayout::kText5, PackageLayout::kText5Width))
                  << "\n"
                  << "  AddressText    " << Shown(header.AddressText)
                  << (IsAddressInverted(bytes.data()) ? " (field bit-inverted)" : "") << "\n"
                  << "  DataType       " << TypeText(header.DataType) << "\n"
                  << "  PayloadLength  " << header.PayloadLength
                  << (check.LengthFits() ? "" : " MORE THAN THE PAYLOAD") << "\n";
    }
    std::cout << "  payload        " << check.payloadSize << " bytes\n";
    PrintCrc("header CRC     ", check.headerCrcStored, check.headerCrcComputed);
    PrintCrc("payload CRC    ", check.payloadCrcStored, check.payloadCrcComputed);
    if (!check.HeaderCrcOk() || !check.PayloadCrcOk()) {
        std::cerr << path << ": not a valid package: " << (check.HeaderCrcOk() ? "payload" : "header")
                  << " CRC mismatch\n";
        return kExitFailure;
    }
    if (!check.LengthFits()) {
        std::cerr << path << ": not a valid package: "
                  << PackageLengthProblem(check.payloadLengthStated, check.payloadSize) << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

void PrintBuffers(const UpgradeList& list) {
    for (unsigned i = 0; i < list.Count(); ++i) {
        const UpgradeBuf_ID& buffer = *list.At(static_cast<int>(i));
        std::cout << "  [" << i << "] " << buffer.FileName << "\n"
                  << "      DataType       " << TypeText(buffer.Header.DataType) << "\n"
                  << "      Id             " << buffer.Id << "\n"
                  << "      Force          " << (buffer.Force ? "yes" : "no") << "\n"
                  << "      PayloadLength  " << buffer.Header.PayloadLength << "\n";
    }
}

int InspectSavedList(const std::string& path, const PackageCheck& check) {
    UpgradeList list;
    try {
        list.LoadArchiveFile(path);
    } catch (const ArchiveError& e) {
        if (std::string(e.what()) == "invalid signature") {
            std::cerr << path << ": neither a package nor a saved upgrade list ("
                      << (check.longEnough ? "unknown package tag " + Shown(check.tag)
                                           : "shorter than a package header")
                      << ", no archive signature)\n";
        } else {
            std::cout << path << ": saved upgrade list, broken after " << list.Count() << " buffers\n";
            PrintBuffers(list);
            std::cerr << path << ": saved upgrade list cannot be read: " << e.what() << "\n";
        }
        return kExitFailure;
    }
    std::cout << path << ": saved upgrade list, " << list.Count() << " buffers\n";
    PrintBuffers(list);
    return kExitOk;
}

int Inspect(const std::string& path) {
    std::string bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const FileFailure& e) {
        std::cerr << path << ": " << e.Reason() << "\n";
        return kExitFailure;
    }
    const PackageCheck check = CheckPackage(bytes);
    if (check.longEnough && check.tagKnown) return InspectPackage(path, bytes, check);
    bytes.clear();
    bytes.shrink_to_fit();
    return InspectSavedList(path, check);
}

const RegisterCommand registration([](CLI::App& app) -> std::function<int()> {
    auto path = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("inspect", "Show what a package file or a saved upgrade list holds");
    command->add_option("FILE", *path, "Package (.pck, .bin, .rs232) or saved upgrade list (.rs232)")->required();
    return [path] { return Inspect(*path); };
});

}  // namespace
}  // namespace cli
