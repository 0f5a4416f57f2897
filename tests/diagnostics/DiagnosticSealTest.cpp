/*
 * Seals texts with sealDiagnosticText and opens them again with a separate reader, so that the
 * printed format is checked from outside the code that writes it. The reader undoes the layers in
 * order: base64 lines, RSA for the key and nonce, the tag over the encrypted payload, the
 * keystream, then zlib. Other tests call the digest, tag and keystream functions directly, or
 * check which line comes back when no block can be made. The random source is shared state, and
 * the test that replaces it puts it back.
 */
#include "diagnostics/DiagnosticSeal.h"
#include "diagnostics/Sha256.h"
#include "platform/SystemRandom.h"
#include "diagnostics/TestOnlySealKeys.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace sorbel;
using Bytes = std::vector<std::uint8_t>;

juce::String testPublicKey()
{
    return sorbel::test::testOnlySealPublicKey;
}

// Both halves are text of the form "exponent,modulus" in hexadecimal; openSeal splits this one at
// the comma.
juce::String testPrivateKey()
{
    return sorbel::test::testOnlySealPrivateKey;
}

// What support's reader does, written here from the block's description: base64 lines, the
// fields, RSA with the private half, the SHA-256 keystream and tag, zlib.
struct OpenedSeal
{
    // Bytes 0 to 31 are the key and 32 to 47 the nonce; the reader uses nothing after them.
    Bytes rsaPlain;   // 240 bytes
    Bytes payload;    // as stored (encrypted)
    Bytes tag;
    Bytes plainZlib;  // payload after the keystream
    juce::String text;
    bool tagMatches = false;
};

// Takes the most significant byte first: 01 00 gives 256. `bytes` may be at most 4, or the top
// bits are shifted out. Reading past the end throws, through `at`.
std::uint32_t readBigEndian (const Bytes& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b.at (at + static_cast<std::size_t> (i));
    return v;
}

// The reader shares Sha256 with the code under test, so a wrong digest could agree with itself
// here. The test against the published digests rules that out.
Bytes sha256 (const Bytes& data)
{
    const auto digest = Sha256::of (data.data(), data.size());
    return Bytes (digest.begin(), digest.end());
}

Bytes decodePrinted (const juce::String& printed)
{
    EXPECT_TRUE (printed.endsWith ("\n"));
    auto lines = juce::StringArray::fromLines (printed);
    // With false, lines made only of blanks stay in and fail the length check below. Empty ones
    // go, so the last index is the last printed line, the only one that may be shorter than 76.
    lines.removeEmptyStrings (false);

    for (int i = 0; i < lines.size(); ++i)
    {
        if (i + 1 < lines.size())
            EXPECT_EQ (lines[i].length(), 76) << "line " << i;
        else
            EXPECT_TRUE (lines[i].length() > 0 && lines[i].length() <= 76);
    }

    juce::MemoryOutputStream decoded;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, lines.joinIntoString ("")));
    const auto* data = static_cast<const std::uint8_t*> (decoded.getData());
    return Bytes (data, data + decoded.getDataSize());
}

OpenedSeal openSeal (const juce::String& printed, const juce::String& privateKey)
{
    OpenedSeal opened;
    const auto block = decodePrinted (printed);
    // The fixed parts alone: 4 bytes of magic, 2 of RSA length, 4 of payload length and 32 of tag.
    EXPECT_GE (block.size(), 4u + 2 + 4 + 32);
    EXPECT_EQ (std::memcmp (block.data(), "PMQ1", 4), 0);

    const auto rsaLength = readBigEndian (block, 4, 2);
    EXPECT_LE (rsaLength, 256u);
    juce::MemoryBlock rsaBytes (block.data() + 6, rsaLength);
    // BigInteger loads its least significant byte first, so the number's leading byte is the last
    // one of the block.
    EXPECT_NE (block[6 + rsaLength - 1], 0) << "the RSA block carries no leading zero bytes";

    juce::BigInteger value;
    value.loadFromMemoryBlock (rsaBytes);
    juce::BigInteger privateExponent, modulus;
    privateExponent.parseString (privateKey.upToFirstOccurrenceOf (",", false, false), 16);
    modulus.parseString (privateKey.fromFirstOccurrenceOf (",", false, false), 16);
    value.exponentModulo (privateExponent, modulus);
    const auto plain = value.toMemoryBlock();
    // toMemoryBlock leaves out zero bytes at the most significant end, which is the end of the
    // array; filling with zeros first restores them. A private key that doesn't match can yield a
    // longer number, so the copy stops at 240.
    opened.rsaPlain.assign (240, 0);
    std::memcpy (opened.rsaPlain.data(), plain.getData(), std::min<size_t> (plain.getSize(), 240));

    // With an RSA block of 256 bytes the payload length sits at 262 and the payload starts at 266.
    // The size check then leaves no room for stray bytes between payload and tag.
    const auto payloadLength = readBigEndian (block, 6 + rsaLength, 4);
    const auto payloadStart = 10 + rsaLength;
    EXPECT_EQ (block.size(), payloadStart + payloadLength + 32);
    opened.payload.assign (block.begin() + payloadStart, block.begin() + payloadStart + payloadLength);
    opened.tag.assign (block.end() - 32, block.end());

    const Bytes key (opened.rsaPlain.begin(), opened.rsaPlain.begin() + 32);
    const Bytes nonce (opened.rsaPlain.begin() + 32, opened.rsaPlain.begin() + 48);

    // The tag is SHA-256 over key, label, nonce and payload, in that order. It covers the payload
    // as stored, so it is computed before the keystream is removed.
    Bytes tagInput = key;
    for (const char c : juce::String ("SORBEL-SEAL-TAG"))
        tagInput.push_back (static_cast<std::uint8_t> (c));
    tagInput.insert (tagInput.end(), nonce.begin(), nonce.end());
    tagInput.insert (tagInput.end(), opened.payload.begin(), opened.payload.end());
    opened.tagMatches = sha256 (tagInput) == opened.tag;

    opened.plainZlib = opened.payload;
    // Keystream block i is SHA-256 over key, nonce and i as four big-endian bytes. A payload of
    // 100 bytes takes blocks 0 to 3, and only 4 bytes of the last one.
    for (std::uint32_t i = 0; i * 32 < opened.plainZlib.size(); ++i)
    {
        Bytes input = key;
        input.insert (input.end(), nonce.begin(), nonce.end());
        for (const int shift : { 24, 16, 8, 0 })
            input.push_back (static_cast<std::uint8_t> (i >> shift));
        const auto stream = sha256 (input);
        for (std::size_t j = 0; j < 32 && i * 32 + j < opened.plainZlib.size(); ++j)
            opened.plainZlib[i * 32 + j] ^= stream[j];
    }

    // The stream reads `plainZlib` in place, without a copy, so the vector must not change until
    // the text has been read. Inflating goes ahead even when the tag doesn't match; callers must
    // look at `tagMatches`.
    juce::MemoryInputStream compressed (opened.plainZlib.data(), opened.plainZlib.size(), false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    opened.text = inflater.readEntireStreamAsString();
    return opened;
}

// The digest against the published examples of FIPS 180-2, fed whole and in uneven pieces.
TEST (DiagnosticSeal, Sha256GivesThePublishedDigests)
{
    const std::string million (1000000, 'a');
    const struct { std::string message; const char* digest; } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (const auto& c : cases)
    {
        const auto whole = Sha256::of (c.message.data(), c.message.size());
        EXPECT_EQ (juce::String::toHexString (whole.data(), 32, 0), c.digest) << c.message.substr (0, 10);

        Sha256 pieces;
        // Pieces of 1, 4, 13, 40, 121 and so on end at uneven places within the digest's 64-byte
        // blocks, and later ones span several blocks. The empty message skips the loop, so
        // `finish` is also tried without any `update`.
        std::size_t at = 0, step = 1;
        while (at < c.message.size())
        {
            const auto take = std::min (step, c.message.size() - at);
            pieces.update (c.message.data() + at, take);
            at += take;
            step = step * 3 + 1;
        }
        EXPECT_EQ (pieces.finish(), whole);
    }
}

TEST (DiagnosticSeal, SupportOpensTheBlockWithThePrivateKeyAndFindsTheText)
{
    juce::String text;
    // The repeated lines give the compressor something to shrink, and the accented letter takes
    // two bytes in UTF-8, so the comparison also catches a wrong encoding.
    for (int i = 0; i < 400; ++i)
        text << "Process time   : worst " << i << " ms, path /home/someone/project " << juce::String::charToString (0x00e9) << "\n";

    const auto printed = sealDiagnosticText (text, testPublicKey());
    const auto opened = openSeal (printed, testPrivateKey());

    EXPECT_EQ (opened.text, text);
    EXPECT_TRUE (opened.tagMatches);
    ASSERT_GE (opened.plainZlib.size(), 2u);
    EXPECT_EQ (opened.plainZlib[0], 0x78) << "a zlib stream";
    EXPECT_EQ (opened.plainZlib[1], 0xda) << "at level 9";
    EXPECT_LT (opened.payload.size(), static_cast<size_t> (text.getNumBytesAsUTF8()) / 4) << "the text is compressed";
}

TEST (DiagnosticSeal, AnEmptyTextStillGivesAWholeBlockWithTheEmptyZlibStream)
{
    const auto opened = openSeal (sealDiagnosticText ({}, testPublicKey()), testPrivateKey());
    const Bytes emptyZlib { 0x78, 0xda, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 };
    EXPECT_EQ (opened.plainZlib, emptyZlib);
    EXPECT_TRUE (opened.tagMatches);
    EXPECT_TRUE (opened.text.isEmpty());
}

TEST (DiagnosticSeal, EverySealHasFreshMaterialAndAnyChangedPayloadByteChangesTheTag)
{
    const juce::String text ("the same text");
    const auto first = openSeal (sealDiagnosticText (text, testPublicKey()), testPrivateKey());
    const auto second = openSeal (sealDiagnosticText (text, testPublicKey()), testPrivateKey());

    EXPECT_NE (first.rsaPlain, second.rsaPlain);
    // The compressed text is the same both times; the payloads differ because the keystream
    // depends on the fresh key and nonce.
    EXPECT_NE (first.payload, second.payload);
    EXPECT_EQ (first.text, second.text);

    std::uint8_t key[32], nonce[16];
    std::memcpy (key, first.rsaPlain.data(), 32);
    std::memcpy (nonce, first.rsaPlain.data() + 32, 16);
    // First ties computeSealTag to the tag stored in the block, so the loop below compares against
    // the value a reader would see.
    const auto tag = computeSealTag (key, nonce, first.payload.data(), first.payload.size());
    EXPECT_TRUE (std::equal (tag.begin(), tag.end(), first.tag.begin()));

    for (std::size_t i = 0; i < first.payload.size(); ++i)
    {
        // Starts from the original payload each round, so exactly one bit differs from it.
        auto changed = first.payload;
        changed[i] ^= 0x01;
        const auto other = computeSealTag (key, nonce, changed.data(), changed.size());
        EXPECT_NE (other, tag) << "byte " << i;
    }
}

TEST (DiagnosticSeal, TheKeystreamIsItsOwnInverseAndUsesOnlyThePartOfTheLastBlockItNeeds)
{
    std::uint8_t key[32], nonce[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t> (i * 7 + 1);
    for (int i = 0; i < 16; ++i) nonce[i] = static_cast<std::uint8_t> (200 - i);

    // The lengths sit around the 32-byte keystream block: none, one byte, one short of a block, a
    // whole block, one over, and three blocks with 4 bytes more.
    for (const std::size_t length : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 31 }, std::size_t { 32 }, std::size_t { 33 }, std::size_t { 100 } })
    {
        Bytes data (length);
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t> (i);
        auto sealed = data;
        applyKeystream (sealed.data(), sealed.size(), key, nonce);

        // A longer buffer's first bytes are sealed exactly as the short one.
        Bytes longer (length + 40, 0);
        std::copy (data.begin(), data.end(), longer.begin());
        applyKeystream (longer.data(), longer.size(), key, nonce);
        EXPECT_TRUE (std::equal (sealed.begin(), sealed.end(), longer.begin())) << length;

        // The keystream is combined by XOR and starts from block 0 on each call, so a second pass
        // with the same key and nonce restores the data.
        applyKeystream (sealed.data(), sealed.size(), key, nonce);
        EXPECT_EQ (sealed, data) << length;
    }
}

TEST (DiagnosticSeal, KeysThatCannotSealGiveTheNoKeyLine)
{
    const auto publicKey = testPublicKey();
    // The last case is well formed but too small: 400 hex digits make 200 bytes, fewer than the
    // 240 bytes of material that RSA has to carry.
    const juce::String cases[] = {
        "",
        "10001",                                           // no comma
        "0," + publicKey.fromFirstOccurrenceOf (",", false, false), // zero exponent
        "10001,0",
        "10001,c5",                                        // far too short to hold the material
        "10001," + publicKey.fromFirstOccurrenceOf (",", false, false).substring (0, 400), // 1600 bits
    };

    for (const auto& key : cases)
        EXPECT_EQ (sealDiagnosticText ("data", key), juce::String (sealUnavailableNoKey)) << key;
}

TEST (DiagnosticSeal, WithoutTheSystemRandomSourceNoBlockIsMadeFromGuessableMaterial)
{
    // The replacement stays in force until it is reset. Both results are therefore collected first
    // and the system source is put back before any check, so later tests get real random bytes.
    sorbel::setSystemRandomSourceForTesting ([] (void*, std::size_t) { return false; });
    const auto printed = sealDiagnosticText ("data", testPublicKey());
    std::uint8_t probe[8];
    const bool fromSystem = fillRandomBytes (probe, sizeof (probe));
    sorbel::setSystemRandomSourceForTesting ({});

    EXPECT_EQ (printed, juce::String (sealUnavailableNoRandom));
    EXPECT_FALSE (fromSystem);
    EXPECT_TRUE (fillRandomBytes (probe, sizeof (probe)));
    EXPECT_NE (sealDiagnosticText ("data", testPublicKey()), juce::String (sealUnavailableNoRandom));
}

TEST (DiagnosticSeal, TheCompiledInKeyIsAWholePublicKeyAndNotTheTestKey)
{
    const auto compiled = getSupportPublicKey();
    SealPublicKey key;
    ASSERT_TRUE (parseSealPublicKey (compiled, key));
    // 518 characters fit a five-digit exponent such as 10001, the comma, and 512 hex digits, which
    // is a modulus of 2048 bits.
    EXPECT_EQ (compiled.length(), 518);
    EXPECT_NE (compiled, testPublicKey());

    // The block it makes can't be opened with the test pair.
    const auto opened = openSeal (sealDiagnosticText ("secret", compiled), testPrivateKey());
    // Only the tag is checked: with the wrong private key the recovered key and nonce are
    // unrelated bytes, so the text means nothing.
    EXPECT_FALSE (opened.tagMatches);
}
} // namespace
