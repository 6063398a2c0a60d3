#pragma once
// SHA-256, from the system's own implementation on Windows (CNG) and from
// Nettle elsewhere: a digest is never computed by code of ours.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of `data`. Throws std::runtime_error when the system refuses
// to compute it (which only a broken system does).
Sha256Digest Sha256(std::string_view data);

// The digest as 64 lower-case hex digits, as sha256sum prints it.
std::string Sha256Hex(std::string_view data);

} // namespace platform
