/*
 * Lists a folder as one text, a name per line, so that two states can be compared as strings; an
 * empty folder gives "".
 */
#include "support/small_disk.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace sl_test {

std::string FolderListing(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + "\n";
    return listing;
}

}  // namespace sl_test
