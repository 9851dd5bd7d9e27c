#pragma once
// Saves what a read-back fetched, in the form its kind asks for: program data as a
// package (the header fields the worker set, the data as payload), factory default data
// as the factory data text file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

enum class ReadBackFileKind { Package, FactoryDataText };

// Saves the first `count` bytes of `bytes` to `path`. A package takes `record`'s header
// fields with the bytes as payload (the record's payload becomes the bytes). Throws
// std::ios_base::failure when the file cannot be created. A factory block without the
// magic leaves an empty file.
void SaveReadBackFile(const uint8_t* bytes, size_t count, Rs232Header& record, ReadBackFileKind kind,
                      const std::string& path);

}  // namespace VelmarToolSet
