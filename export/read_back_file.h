#pragma once
// Saves what a read-back fetched, in the form its kind asks for: program data as a
// package (the header fields the worker set, the data as payload), factory default data
// as the factory data text file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/read_back_job.h"

namespace VelmarToolSet {

// Saves the first `count` bytes of the job's buffer (at most its size) to `path`.
// Throws std::ios_base::failure when the file cannot be created. A factory block without
// the magic leaves an empty file.
void SaveReadBackFile(ReadBackJob& job, size_t count, const std::string& path);

// The 8 bytes that begin every factory data block (no terminating zero).
constexpr char kFactoryDataMagic[8] = {'e', 'v', 'i', 'l', 'e', 'y', 'e', 's'};

// True when the first `count` bytes of the job's buffer (at most its size) begin with
// the factory data magic, i.e. when the factory data text file would get its tables.
bool IsFactoryDataBlock(const ReadBackJob& job, size_t count);

}  // namespace VelmarToolSet
