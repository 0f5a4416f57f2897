/*
 * Folds the host's play-head flags into one set of bits per block and logs its changes. capture()
 * packs a stamp with the old and new bits into a ring slot picked by the change counter;
 * buildTransportReport() unpacks the same layout, oldest first, so the two must change together.
 */
#include "processor/HostTransport.h"

#include "platform/BlockPath.h"

namespace sorbel
{
SORBEL_CHAIN_PATH void HostTransport::capture (juce::AudioPlayHead* playHead, bool offline) noexcept
{
    // Without a position the recording and playing flags keep their last values.
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            hostRecording.store (position->getIsRecording(), std::memory_order_relaxed);
            hostPlaying.store (position->getIsPlaying(), std::memory_order_relaxed);
            if (position->getIsPlaying())
                hostEverPlayed.store (true, std::memory_order_relaxed);
        }
    }

    const auto bits = static_cast<std::uint8_t> ((offline ? bitOffline : 0)
                                                 | (hostRecording.load (std::memory_order_relaxed) ? bitRecording : 0)
                                                 | (hostPlaying.load (std::memory_order_relaxed) ? bitPlaying : 0));

    // Only this thread writes the bits: a block that changes nothing writes nothing.
    const auto old = transportBits.load (std::memory_order_relaxed);
    // notSeen matches no mix of the three bits, so the first block is logged.
    if (SORBEL_MOSTLY (old == bits))
        return;

    transportBits.store (bits);

    const auto k = transportChangeCount.fetch_add (1);
    const auto stamp = static_cast<std::int64_t> (juce::Time::getMillisecondCounter());
    // Going from 0 to playing at 1000 ms stores 65536001: the stamp from bit 16 up, old bits 0
    // from bit 8, new bits 1 lowest.
    transportChangeLog[static_cast<size_t> (k % 8)].store ((stamp * 256 + old) * 256 + bits, std::memory_order_relaxed);
}

juce::String HostTransport::describeTransportBits (int bits)
{
    // Tested first, because 255 has all three flag bits set and would read as OFF/REC/PLAY.
    if (bits == notSeen)
        return "(not seen)";

    return juce::String ((bits & bitOffline) != 0 ? "OFF" : "rt") + "/" + ((bits & bitRecording) != 0 ? "REC" : "-")
           + "/" + ((bits & bitPlaying) != 0 ? "PLAY" : "-");
}

juce::String HostTransport::buildTransportReport() const
{
    juce::String report = "Transport      : " + describeTransportBits (transportBits.load())
                          + "  (offline/record/play as reported by the host)\n";

    const auto now = juce::Time::getMillisecondCounter();
    const auto count = transportChangeCount.load();
    // The ring holds eight, so a count of 11 reports changes 3 to 10.
    const auto first = count >= 9 ? count - 8 : 0;
    juce::String lines;

    for (int k = first; k < count; ++k)
    {
        const auto entry = transportChangeLog[static_cast<size_t> (k % 8)].load (std::memory_order_relaxed);
        // An unwritten slot is 0; a written one never is, since its old and new bits differ.
        if (entry == 0)
            continue;

        const auto stamp = static_cast<juce::uint32> (entry >> 16);
        // Unsigned 32-bit subtraction keeps the age right across a wrap of the millisecond
        // counter.
        const auto ago = static_cast<juce::uint32> (now - stamp);
        lines << "  " << juce::String (ago * 0.001, 1) << " s ago  "
              << describeTransportBits (static_cast<int> ((entry >> 8) & 0xff)) << " -> "
              << describeTransportBits (static_cast<int> (entry & 0xff)) << "\n";
    }

    if (lines.isNotEmpty())
        report << "  transitions (recent):\n" << lines;

    return report;
}
} // namespace sorbel
