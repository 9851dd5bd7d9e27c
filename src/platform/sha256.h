#pragma once
// SHA-256 from the system's cryptography (Linux: OpenSSL's EVP; Windows: BCrypt).
#include <string>

namespace platform {

// The digest of `bytes` as 64 lower-case hex digits. Throws std::runtime_error when the
// system's library fails.
std::string Sha256Hex(const std::string& bytes);

// Lower-case hex digits of the bytes.
std::string HexOf(const unsigned char* bytes, size_t size);

}  // namespace platform
