#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace platform {

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 failed (OpenSSL)");
    return HexOf(digest, length);
}

}  // namespace platform
