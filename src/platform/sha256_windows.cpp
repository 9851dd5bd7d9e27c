#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "platform/sha256.h"

namespace platform {

namespace {

struct AlgorithmCloser {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~AlgorithmCloser() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

struct HashCloser {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashCloser() {
        if (handle) BCryptDestroyHash(handle);
    }
};

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    if (bytes.size() > std::numeric_limits<ULONG>::max()) throw std::runtime_error("SHA-256: input too long");
    AlgorithmCloser algorithm;
    HashCloser hash;
    unsigned char digest[32];
    PUCHAR input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0) < 0 ||
        BCryptHashData(hash.handle, input, static_cast<ULONG>(bytes.size()), 0) < 0 ||
        BCryptFinishHash(hash.handle, digest, sizeof digest, 0) < 0)
        throw std::runtime_error("SHA-256 failed (BCrypt)");
    return HexOf(digest, sizeof digest);
}

}  // namespace platform
