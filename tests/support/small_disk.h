#pragma once
// A folder on its own tiny tmpfs, to make writes fail for want of room as on a full
// disk. Mounting needs root; the mount lives in a private mount namespace of the test
// process, which the programs it starts inherit, so nothing is left behind on the host
// even when a test dies. Tests skip when the system does not allow it.
#include <string>

#include "support/temp_folder.h"

namespace sl_test {

class SmallDisk {
public:
    explicit SmallDisk(const char* size = "64k");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when no file system could be mounted; `Why()` says what failed.
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return folder_.Path(); }
    std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

    // Takes up every byte still free with the file `name`.
    void Fill(const std::string& name = "filler") const;

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string why_;
};

// The names in a folder, sorted.
std::string FolderListing(const std::string& path);

}  // namespace sl_test
