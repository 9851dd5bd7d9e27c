#pragma once
// A fresh folder under the system's temp folder, removed with everything in it.
#include <string>

namespace sl_test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Path of `name` inside the folder (nothing is created).
    std::string PathOf(const std::string& name) const;
    // Writes the bytes to `name` inside the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace sl_test
