/*
 * Turns diagnostic text into a printed, encrypted block. sealDiagnosticText drives the rest: it
 * draws a key, nonce and padding, wraps them with RSA, then compresses, encrypts and tags the
 * text, in that order, because the tag covers the encrypted bytes. The keystream and the tag share
 * the key and nonce. Byte orders, lengths and the tag label are part of the format, so changing
 * one here breaks whatever reads the block.
 */
#include "diagnostics/DiagnosticSeal.h"

#include "diagnostics/Sha256.h"
#include "platform/SystemRandom.h"

#include <cstring>

namespace sorbel
{
namespace
{
// Writes the lowest `bytes` bytes of the value, highest first: 0x0102 in two bytes goes out as 01
// 02. Higher bytes are dropped, so the caller picks a width that fits.
void appendBigEndian (juce::MemoryOutputStream& out, std::uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.writeByte (static_cast<char> ((value >> shift) & 0xffu));
}

juce::MemoryBlock makeEntropyPool()
{
    juce::MemoryOutputStream pool;

    for (int i = 0; i < 8; ++i)
        pool.writeInt64 (juce::Random::getSystemRandom().nextInt64()); // little-endian

    pool.writeDouble (juce::Time::getMillisecondCounterHiRes());
    pool.writeInt64 (juce::Time::currentTimeMillis());

    const auto uuid = juce::Uuid().toString(); // 32 lower-case hexadecimal digits
    // The + 1 takes the terminating zero along, so the text adds 33 bytes to the pool.
    pool.write (uuid.toRawUTF8(), static_cast<size_t> (uuid.getNumBytesAsUTF8()) + 1);
    return pool.getMemoryBlock();
}
} // namespace

bool fillRandomBytes (void* buffer, std::size_t bytes)
{
    auto* out = static_cast<std::uint8_t*> (buffer);
    std::memset (out, 0, bytes);

    const bool fromSystem = sorbel::fillFromSystemRandom (out, bytes);
    // Clears whatever a failed call left behind, so the buffer then holds the pool's digests
    // alone.
    if (! fromSystem)
        std::memset (out, 0, bytes);

    const auto pool = makeEntropyPool();

    // One digest covers 32 bytes, and the counter makes each differ: 48 bytes take block 0 whole
    // and half of block 1. XOR mixes the digest into the system's bytes instead of replacing them.
    for (std::uint32_t block = 0; static_cast<std::size_t> (block) * 32 < bytes; ++block)
    {
        const std::uint8_t counter[4] = { static_cast<std::uint8_t> (block), static_cast<std::uint8_t> (block >> 8),
                                          static_cast<std::uint8_t> (block >> 16), static_cast<std::uint8_t> (block >> 24) };
        Sha256 sha;
        sha.update (pool.getData(), pool.getSize());
        sha.update (counter, 4);
        const auto digest = sha.finish();
        const auto start = static_cast<std::size_t> (block) * 32;

        for (std::size_t i = 0; i < 32 && start + i < bytes; ++i)
            out[start + i] ^= digest[i];
    }

    return fromSystem;
}

juce::MemoryBlock compressText (const juce::String& text)
{
    juce::MemoryOutputStream compressed;
    {
        // Window bits 0 asks for zlib's own 15 with its header and Adler-32 trailer.
        juce::GZIPCompressorOutputStream zlib (compressed, 9, 0);
        zlib.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        zlib.flush();
    }
    // The compressor has gone out of scope by now, so the stream is complete before its bytes are
    // copied.
    return compressed.getMemoryBlock();
}

// Works in place and keeps the length. The keystream depends only on key, nonce and block number,
// so a pair must not serve two texts. Data byte 40, for example, is XORed with byte 8 of the
// digest for block 1.
void applyKeystream (std::uint8_t* data, std::size_t length, const std::uint8_t* key, const std::uint8_t* nonce)
{
    std::uint8_t input[sealKeyBytes + sealNonceBytes + 4];
    std::memcpy (input, key, sealKeyBytes);
    std::memcpy (input + sealKeyBytes, nonce, sealNonceBytes);

    for (std::uint32_t block = 0; static_cast<std::size_t> (block) * 32 < length; ++block)
    {
        // Only these last four bytes of the input change from block to block.
        auto* counter = input + sealKeyBytes + sealNonceBytes;
        counter[0] = static_cast<std::uint8_t> (block >> 24);
        counter[1] = static_cast<std::uint8_t> (block >> 16);
        counter[2] = static_cast<std::uint8_t> (block >> 8);
        counter[3] = static_cast<std::uint8_t> (block);

        const auto digest = Sha256::of (input, sizeof (input));
        const auto start = static_cast<std::size_t> (block) * 32;

        for (std::size_t i = 0; i < 32 && start + i < length; ++i)
            data[start + i] ^= digest[i];
    }

    // The input holds a copy of the key, so it is wiped as well.
    juce::zeromem (input, sizeof (input));
}

std::array<std::uint8_t, 32> computeSealTag (const std::uint8_t* key, const std::uint8_t* nonce,
                                             const std::uint8_t* data, std::size_t length)
{
    Sha256 sha;
    sha.update (key, sealKeyBytes);
    // 15 leaves out the label's terminating zero.
    sha.update (sealTagLabel, 15);
    sha.update (nonce, sealNonceBytes);
    sha.update (data, length);
    return sha.finish();
}

// Writes `key` only on success. The highest set bit must be number 1920 or above, so the modulus
// is at least 2^1920, while the 240 bytes of seal material reach at most 2^1920 - 1.
bool parseSealPublicKey (const juce::String& keyText, SealPublicKey& key)
{
    const auto trimmed = keyText.trim();
    if (! trimmed.containsChar (','))
        return false;

    juce::BigInteger exponent, modulus;
    exponent.parseString (trimmed.upToFirstOccurrenceOf (",", false, false).trim(), 16);
    modulus.parseString (trimmed.fromFirstOccurrenceOf (",", false, false).trim(), 16);

    // The seal material must be below the modulus, or JUCE would split it into several blocks
    // that nobody could put together again.
    if (exponent.isZero() || modulus.isZero() || modulus.getHighestBit() < sealRsaPlainBytes * 8)
        return false;

    key = { exponent, modulus };
    return true;
}

juce::String sealDiagnosticText (const juce::String& text, const juce::String& publicKeyText)
{
    std::uint8_t key[sealKeyBytes], nonce[sealNonceBytes], pad[sealPadBytes];
    const bool keyRandom = fillRandomBytes (key, sizeof (key));
    const bool nonceRandom = fillRandomBytes (nonce, sizeof (nonce));
    const bool padRandom = fillRandomBytes (pad, sizeof (pad));

    // Without the system's random source the one-time key would come from guessable material
    // alone: no seal at all is better than one that anybody can open.
    if (! (keyRandom && nonceRandom && padRandom))
    {
        juce::zeromem (key, sizeof (key));
        return sealUnavailableNoRandom;
    }

    SealPublicKey publicKey;
    if (! parseSealPublicKey (publicKeyText, publicKey))
    {
        juce::zeromem (key, sizeof (key));
        return sealUnavailableNoKey;
    }

    juce::MemoryBlock plain (sealRsaPlainBytes, true);
    auto* p = static_cast<std::uint8_t*> (plain.getData());
    std::memcpy (p, key, sealKeyBytes);
    std::memcpy (p + sealKeyBytes, nonce, sealNonceBytes);
    // Skips the first 240 - 192 = 48 pad bytes, so pad bytes 48 to 239 land at the same offsets in
    // the block, right behind key and nonce.
    std::memcpy (p + sealKeyBytes + sealNonceBytes, pad + (sealPadBytes - (sealRsaPlainBytes - sealKeyBytes - sealNonceBytes)),
                 sealRsaPlainBytes - sealKeyBytes - sealNonceBytes);

    juce::BigInteger value;
    // The first byte becomes the least significant: the key sits at the low end of the number and
    // the padding at the top.
    value.loadFromMemoryBlock (plain);
    plain.fillWith (0);
    value.exponentModulo (publicKey.exponent, publicKey.modulus); // below the modulus: one block
    // Leading zero bytes of the result are not stored, so the length varies and has to be written
    // in front of the block.
    const auto rsaBlock = value.toMemoryBlock(); // (highest bit + 8) / 8 bytes, least significant first

    auto payload = compressText (text);
    applyKeystream (static_cast<std::uint8_t*> (payload.getData()), payload.getSize(), key, nonce);
    // Tagging the encrypted bytes lets a reader check them before decrypting. This is the key's
    // last use, so the wipe must come after it.
    const auto tag = computeSealTag (key, nonce, static_cast<const std::uint8_t*> (payload.getData()), payload.getSize());
    juce::zeromem (key, sizeof (key));

    juce::MemoryOutputStream block;
    block.write ("PMQ1", 4);
    appendBigEndian (block, static_cast<std::uint32_t> (rsaBlock.getSize()), 2);
    block.write (rsaBlock.getData(), rsaBlock.getSize());
    appendBigEndian (block, static_cast<std::uint32_t> (payload.getSize()), 4);
    block.write (payload.getData(), payload.getSize());
    block.write (tag.data(), tag.size());

    const auto base64 = juce::Base64::toBase64 (block.getData(), block.getDataSize());
    juce::String printed;
    // Reserves room for the line ends: 100 characters print as lines of 76 and 24, 102 bytes with
    // their ends, within the 103 asked for.
    printed.preallocateBytes (static_cast<size_t> (base64.length() + base64.length() / 76 + 2));

    // substring stops at the end of the text, so the last line may be shorter.
    for (int start = 0; start < base64.length(); start += 76)
        printed << base64.substring (start, start + 76) << "\n";

    return printed;
}

juce::String getSupportPublicKey()
{
#ifdef SORBEL_SUPPORT_PUBLIC_KEY
    return SORBEL_SUPPORT_PUBLIC_KEY;
#else
    return {};
#endif
}
} // namespace sorbel
