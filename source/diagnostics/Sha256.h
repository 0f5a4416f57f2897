#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4) for the diagnostic seal. Small and self-contained, so that the plug-in
// needs no cryptography library for one digest. Any thread.
namespace sorbel
{
class Sha256
{
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() noexcept;

    void update (const void* data, std::size_t bytes) noexcept;
    Digest finish() noexcept; // the object must not be updated afterwards

    static Digest of (const void* data, std::size_t bytes) noexcept;

private:
    void compress (const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 8> state;
    std::array<std::uint8_t, 64> buffer {};
    std::size_t buffered = 0;
    std::uint64_t totalBytes = 0;
};
} // namespace sorbel
