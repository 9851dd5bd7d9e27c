#pragma once
#include <stdexcept>
#include <string>

namespace VelmarToolSet {

// A saved-list archive or Config.xml that cannot be read: "invalid signature",
// "unsupported version", "stream error" and the like.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace VelmarToolSet
