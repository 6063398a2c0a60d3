/*
 * Computes the digest through CNG: open the algorithm, create a hash on it, feed the text in
 * pieces, finish. Each call's status goes through Require, which throws, and the two handle owners
 * then release what was opened.
 */
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

void Require(NTSTATUS status, const char* call)
{
    // Success and informational codes are zero or above; warnings and errors have the top bit set
    // and so are negative.
    if (status >= 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (NTSTATUS 0x%08lX)", call, static_cast<unsigned long>(status));
    throw std::runtime_error(text);
}

// Handles closed however the digest ends.
struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm()
    {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};
struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash()
    {
        if (handle) BCryptDestroyHash(handle);
    }
};

} // namespace

Sha256Digest Sha256(std::string_view data)
{
    Algorithm algorithm;
    Require(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
            "BCryptOpenAlgorithmProvider");
    // Declared after the algorithm, so destroyed before it: the hash goes while its provider is
    // still open.
    Hash hash;
    // No hash object of ours: the system keeps it (Windows 7 and later).
    Require(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
    // BCryptHashData takes at most 4 GiB a call.
    while (!data.empty()) {
        // On a 64-bit build, 5 GiB goes as 4294967295 bytes, then 1073741825. Empty text skips the
        // loop and gives the digest of no bytes.
        const std::size_t n = std::min<std::size_t>(data.size(), std::numeric_limits<ULONG>::max());
        Require(BCryptHashData(hash.handle, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                               static_cast<ULONG>(n), 0),
                "BCryptHashData");
        data.remove_prefix(n);
    }
    Sha256Digest digest{};
    Require(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
    return digest;
}

} // namespace platform
