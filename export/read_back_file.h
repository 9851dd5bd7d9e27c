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

}  // namespace VelmarToolSet
