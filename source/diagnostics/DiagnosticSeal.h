#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The sealed block of the diagnostic log. The diagnostic data is compressed, encrypted with a
// fresh one-time key (a SHA-256 keystream), authenticated with a keyed SHA-256 tag, and the
// one-time key is encrypted with support's RSA public key, so only support can read it. The block,
// big-endian lengths:
//     "PMQ1" | L (2) | RSA block (L, little-endian integer) | P (4) | payload (P) | tag (32)
// printed as base64 in lines of 76 characters, each ending in "\n". Message thread in practice;
// nothing here keeps state apart from the random source, so any thread may call it.
namespace sorbel
{
constexpr int sealKeyBytes = 32;
constexpr int sealNonceBytes = 16;
constexpr int sealPadBytes = 240;
constexpr int sealRsaPlainBytes = 240; // key, nonce, then the last 192 pad bytes

// The 15 bytes mixed into the tag; support's reader uses the same.
constexpr char sealTagLabel[] = "SORBEL-SEAL-TAG";

// The texts that take the place of the block when it cannot be made.
constexpr const char* sealUnavailableNoKey = "(seal unavailable: no key)\n";
constexpr const char* sealUnavailableNoRandom = "(seal unavailable: no random source)\n";

// Fills the buffer with the system's random bytes, whitened by a digest of local entropy.
// Returns false when the system source gave nothing: the bytes are then predictable and must not
// be used as key material.
bool fillRandomBytes (void* buffer, std::size_t bytes);

// The zlib stream (level 9, 15 window bits) of the text's UTF-8 bytes.
juce::MemoryBlock compressText (const juce::String& text);

// XORs the data with SHA-256 (key | nonce | block number, 32-bit big-endian) block by block: the
// same call encrypts and decrypts.
void applyKeystream (std::uint8_t* data, std::size_t length, const std::uint8_t* key, const std::uint8_t* nonce);

// SHA-256 (key | tag label | nonce | data).
std::array<std::uint8_t, 32> computeSealTag (const std::uint8_t* key, const std::uint8_t* nonce,
                                             const std::uint8_t* data, std::size_t length);

// An RSA public key: value^exponent mod modulus.
struct SealPublicKey
{
    juce::BigInteger exponent, modulus;
};

// Parses "exponent,modulus" (hexadecimal) into a public key fit for the seal: both parts non-zero
// and the modulus long enough that the seal material is one RSA block. False otherwise.
bool parseSealPublicKey (const juce::String& keyText, SealPublicKey& key);

// The printed sealed block of the text, or one of the two "unavailable" lines.
juce::String sealDiagnosticText (const juce::String& text, const juce::String& publicKeyText);

// Support's public key, compiled in from the build setting SORBEL_SUPPORT_PUBLIC_KEY.
juce::String getSupportPublicKey();
} // namespace sorbel
