/*
 * Lays out saved states byte by byte and checks how StateTrailer::read splits them into the
 * processor's bytes and the client's private tree. The builders feed each other: a tree is
 * serialised, wrapped behind a fixed processor state, then read back. Tests look at the kind
 * first, then at the processor size and the tree. The size field can be given apart from the real
 * tree size, which is how the false sizes are made.
 */
#include "client/StateTrailer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace sorbel;

// The trailer's edges, with trailers laid out by hand: [state][int64 0][tree][uint64 size][tag].
// The well-formed trees are written by JUCE's ValueTree writer.
namespace
{
using sorbel::StateTrailer;
using Kind = StateTrailer::Kind;

// The explicit 14 leaves out the literal's terminating zero, so the sizes compared below count
// text bytes only.
const juce::MemoryBlock processorState ("<State a=\"1\"/>", 14);

// `sizeField` is written as given, even when it disagrees with `tree`. The cast to int64 keeps the
// bit pattern, so 0xffffffffffffffff goes out as eight 0xff bytes. The tag is written without a
// terminating zero.
juce::MemoryBlock withTrailer (const juce::MemoryBlock& tree, std::uint64_t sizeField)
{
    juce::MemoryOutputStream out;
    out.write (processorState.getData(), processorState.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 (static_cast<juce::int64> (sizeField));
    out.write (StateTrailer::tag, std::strlen (StateTrailer::tag));
    return out.getMemoryBlock();
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& tree)
{
    return withTrailer (tree, tree.getSize());
}

juce::MemoryBlock written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock bypassTree (bool on)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", on, nullptr);
    return written (tree);
}

// A chain of `depth` trees, each the only child of the one before.
juce::ValueTree chain (int depth)
{
    juce::ValueTree root ("a");
    // A ValueTree is a handle to a shared node, so appending through `last` grows the chain that
    // `root` holds. The root counts as a level: depth 3 makes two appends.
    auto last = root;
    for (int level = 1; level < depth; ++level)
    {
        juce::ValueTree child ("a");
        last.appendChild (child, nullptr);
        last = child;
    }
    return root;
}

// The client's tree padded with a string property to exactly `bytes` bytes.
juce::MemoryBlock treeOfSize (std::size_t bytes)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", true, nullptr);

    // Growing the string by one character can add two bytes, when its stored length needs another
    // byte itself. The loop stops at the first size that is not below `bytes`, so callers assert
    // the exact size.
    for (int length = 0;; ++length)
    {
        tree.setProperty ("Extra", juce::String::repeatedString ("x", length), nullptr);
        auto block = written (tree);
        if (block.getSize() >= bytes)
            return block;
    }
}

StateTrailer read (const juce::MemoryBlock& state)
{
    return StateTrailer::read (state.getData(), state.getSize());
}

TEST (StateTrailer, AStateWithoutTheTagIsAllTheProcessors)
{
    const auto trailer = read (processorState);
    EXPECT_EQ (trailer.kind, Kind::absent);
    EXPECT_EQ (trailer.processorStateSize, processorState.getSize());
    EXPECT_FALSE (trailer.privateData.isValid());
}

TEST (StateTrailer, TheClientsTrailerGivesBypassAndTheExactProcessorState)
{
    // A missing property also converts to false, so it is the `true` round that proves the value
    // was read from the tree.
    for (const bool on : { false, true })
    {
        const auto trailer = read (withTrailer (bypassTree (on)));
        ASSERT_EQ (trailer.kind, Kind::wellFormed);
        EXPECT_EQ (trailer.processorStateSize, processorState.getSize());
        EXPECT_EQ (static_cast<bool> (trailer.privateData.getProperty ("Bypass")), on);
    }
}

TEST (StateTrailer, AnEmptyTrailerIsWellFormedAndHoldsNoTree)
{
    const auto trailer = read (withTrailer ({}));
    EXPECT_EQ (trailer.kind, Kind::wellFormed);
    EXPECT_EQ (trailer.processorStateSize, processorState.getSize());
    EXPECT_FALSE (trailer.privateData.isValid());
}

TEST (StateTrailer, TheSizeMayReachBackToTheMarkerButNoFurther)
{
    const auto tree = bypassTree (true);

    // With no processor state before it, the tree's size is all the room there is.
    juce::MemoryOutputStream exact;
    exact.writeInt64 (0);
    exact.write (tree.getData(), tree.getSize());
    exact.writeInt64 (static_cast<juce::int64> (tree.getSize()));
    exact.write (StateTrailer::tag, 15);
    const auto fits = read (exact.getMemoryBlock());
    EXPECT_EQ (fits.kind, Kind::wellFormed);
    EXPECT_EQ (fits.processorStateSize, 0u);

    // One byte too many: with T tree bytes and 14 state bytes, a size of T + 15 puts the tree's
    // start at offset 7, which leaves no room for the 8-byte marker before it.
    const auto state = withTrailer (tree, tree.getSize() + processorState.getSize() + 1);
    EXPECT_EQ (read (state).kind, Kind::malformed);
}

TEST (StateTrailer, MalformedTrailersAreRefused)
{
    const auto tree = bypassTree (true);
    // The huge values would wrap or turn negative in careless arithmetic, and 2^32 becomes 0 if
    // cut to 32 bits. One byte more than the tree moves the supposed marker back onto the state's
    // last character, which isn't zero.
    const std::uint64_t sizes[] = { 0x7ffffffffffffff0ull, 0xffffffffffffffffull, 0x8000000000000000ull,
                                    tree.getSize() + 1, static_cast<std::uint64_t> (1) << 32 };
    for (const auto size : sizes)
    {
        const auto trailer = read (withTrailer (tree, size));
        EXPECT_EQ (trailer.kind, Kind::malformed) << "size " << size;
        EXPECT_EQ (trailer.processorStateSize, 0u);
    }

    // Eight bytes and the tag: enough for a size field, but none left for a marker.
    juce::MemoryBlock tooShort ("12345678", 8);
    tooShort.append (StateTrailer::tag, 15);
    EXPECT_EQ (read (tooShort).kind, Kind::malformed);

    // The client writes eight zero bytes before the tree; a trailer whose marker is anything
    // else was not written by it.
    for (std::size_t i = 0; i < 8; ++i)
    {
        auto state = withTrailer (tree);
        static_cast<std::uint8_t*> (state.getData())[processorState.getSize() + i] = 1;
        EXPECT_EQ (read (state).kind, Kind::malformed) << "marker byte " << i;
    }

    // The size field counts the added byte too, so marker and size agree and the tree itself
    // parses. What must be refused is the byte left after it.
    auto leftOver = tree;
    leftOver.append ("\0", 1);
    EXPECT_EQ (read (withTrailer (leftOver)).kind, Kind::malformed);
}

TEST (StateTrailer, TreesUpToTheSizeAndDepthCapsAreRead)
{
    // Each cap is tried at its limit and one step past it, so a comparison off by one fails on one
    // side or the other.
    const auto largest = treeOfSize (StateTrailer::maximumTreeBytes);
    const auto tooLarge = treeOfSize (StateTrailer::maximumTreeBytes + 1);
    ASSERT_EQ (largest.getSize(), StateTrailer::maximumTreeBytes);
    ASSERT_EQ (tooLarge.getSize(), StateTrailer::maximumTreeBytes + 1);
    EXPECT_EQ (read (withTrailer (largest)).kind, Kind::wellFormed);
    EXPECT_EQ (read (withTrailer (tooLarge)).kind, Kind::malformed);

    EXPECT_EQ (read (withTrailer (written (chain (StateTrailer::maximumTreeDepth)))).kind, Kind::wellFormed);
    EXPECT_EQ (read (withTrailer (written (chain (StateTrailer::maximumTreeDepth + 1)))).kind, Kind::malformed);
}
} // namespace
