#pragma once
// Saves what a read-back fetched, in the form its kind asks for: program data as a
// package (the header fields the worker set, the data as payload), factory default data
// as the factory data text file. A file is replaced only once the new one is complete on
// disk: a failed save leaves the old file as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "upgrade_data/rs232_header.h"

namespace VelmarToolSet {

enum class ReadBackFileKind { Package, FactoryDataText };

// Saves the first `count` bytes of `bytes` to `path` and returns the size of the file
// written. A package takes `record`'s header fields with the bytes as payload (the
// record's payload becomes the bytes). Throws FileFailure (a std::ios_base::failure)
// naming the path and the system's reason when the file cannot be created or written.
// A factory block without the magic leaves an empty file.
size_t SaveReadBackFile(const uint8_t* bytes, size_t count, Rs232Header& record, ReadBackFileKind kind,
                        const std::string& path);

// The factory data text file of the block, saved as SaveReadBackFile does.
size_t SaveFactoryDataTextFile(const uint8_t* block, size_t blockSize, const std::string& path);

}  // namespace VelmarToolSet
