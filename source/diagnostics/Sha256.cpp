/*
 * Computes a SHA-256 digest over bytes given at once or in pieces. The pieces gather in a 64-byte
 * buffer, and each time it fills, its block is folded into eight running state words. Finishing
 * sends the padding and the message length through the same path, then writes the state out high
 * byte first. Nothing resets the state afterwards, so each message needs a fresh object.
 */
#include "diagnostics/Sha256.h"

#include <cstring>

namespace sorbel
{
namespace
{
constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

constexpr std::uint32_t rotateRight (std::uint32_t x, int n) noexcept
{
    // n must stay within 1 to 31, since a shift by 32 is undefined.
    return (x >> n) | (x << (32 - n));
}
} // namespace

Sha256::Sha256() noexcept
    : state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 }
{
}

void Sha256::compress (const std::uint8_t* block) noexcept
{
    std::uint32_t w[64];
    // Words are read high byte first on any processor: bytes 61 62 63 80 (hex) give 0x61626380.
    // Widening before the shift keeps a high byte out of the sign bit of an int.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t { block[4 * i] } << 24) | (std::uint32_t { block[4 * i + 1] } << 16)
             | (std::uint32_t { block[4 * i + 2] } << 8) | std::uint32_t { block[4 * i + 3] };

    for (int i = 16; i < 64; ++i)
    {
        const auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
        const auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    auto a = state[0], b = state[1], c = state[2], d = state[3];
    auto e = state[4], f = state[5], g = state[6], h = state[7];

    for (int i = 0; i < 64; ++i)
    {
        const auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25)) + ((e & f) ^ (~e & g))
                      + roundConstants[i] + w[i];
        const auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }

    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

void Sha256::update (const void* data, std::size_t bytes) noexcept
{
    const auto* in = static_cast<const std::uint8_t*> (data);
    totalBytes += bytes;

    while (bytes > 0)
    {
        // At least 1, as a full buffer is emptied at once. With 60 bytes held and 10 given, 4
        // complete the block and 6 start the next.
        const auto take = std::min (bytes, buffer.size() - buffered);
        std::memcpy (buffer.data() + buffered, in, take);
        buffered += take;
        in += take;
        bytes -= take;

        if (buffered == buffer.size())
        {
            compress (buffer.data());
            buffered = 0;
        }
    }
}

Sha256::Digest Sha256::finish() noexcept
{
    // Taken before the padding, which update also adds to totalBytes.
    const auto bitLength = totalBytes * 8;
    const std::uint8_t one = 0x80, zero = 0;

    update (&one, 1);
    // Leaves 8 bytes for the length. A 3-byte message gets 52 zeros; a 60-byte one fills its block
    // with 3 and takes 56 more in another.
    while (buffered != 56)
        update (&zero, 1);

    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t> (bitLength >> (56 - 8 * i));
    // Fills the block exactly, so the last compress runs here, before the state is read.
    update (length, 8);

    Digest digest {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<std::size_t> (4 * i + j)] = static_cast<std::uint8_t> (state[static_cast<std::size_t> (i)] >> (24 - 8 * j));

    buffer.fill (0);
    return digest;
}

Sha256::Digest Sha256::of (const void* data, std::size_t bytes) noexcept
{
    Sha256 sha;
    sha.update (data, bytes);
    return sha.finish();
}
} // namespace sorbel
