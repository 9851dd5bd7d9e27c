// Writes a deterministic pseudo-random image of the given size, the raw input of the
// demo package that the build makes for trying the program without receivers.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_demo_image OUT SIZE\n";
        return 2;
    }
    const unsigned long size = std::strtoul(argv[2], nullptr, 10);
    std::string image(size, '\0');
    uint32_t state = 0x12345678u;
    for (auto& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
