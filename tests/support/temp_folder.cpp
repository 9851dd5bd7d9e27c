/*
 * Creates a randomly named folder for one owner, writes and reads files as raw bytes, and deletes
 * the whole tree in the destructor. Paths are held as UTF-8 strings and turned back with u8path at
 * each file access, so names outside ASCII work where the native encoding differs.
 */
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sl_test {

TempFolder::TempFolder() {
    // A random name: making a folder fails when the name is taken, so no two tests share one.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("sl_test_" + std::to_string(random() % 1000000000000ULL));
        std::error_code ec;
        // False without an error means that the folder already exists, so another name is tried; a
        // real error, such as a missing base folder, would fail each time and throws at once.
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);  // the user's only
            path_ = candidate.u8string();  // UTF-8 like every path in the programs
            return;
        }
        if (ec) throw std::runtime_error("cannot make a folder in " + base.u8string() + ": " + ec.message());
    }
    throw std::runtime_error("no free folder name in " + base.u8string());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The overload with an error code reports failures there instead of throwing file system
    // errors out of a destructor.
    std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
}

std::string TempFolder::PathOf(const std::string& name) const { return path_ + "/" + name; }

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream bytes;
    // An empty file sets the fail state on bytes, yet str() still returns "".
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace sl_test
