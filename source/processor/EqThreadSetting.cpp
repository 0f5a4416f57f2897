// The EQ helper-thread setting: the one user setting the processor keeps outside its state.

#include "processor/MasteringChainProcessor.h"

#include "state/EqThreadSettingFile.h"
#include "diagnostics/EventLog.h"

namespace sorbel
{
void MasteringChainProcessor::setEqThreadMode (int mode)
{
    const int clamped = sorbel::clampEqThreadMode (mode);
    diagnostics.eqThreadMode.exchange (clamped);

    // A file that cannot be written leaves the mode applied in memory.
    sorbel::writeEqThreadModeFile (getEqThreadsSettingFile(), clamped);

    eqStage.threadSetting.store (clamped);
    const bool useHelper = clamped != sorbel::eqThreadsOff;
    eqStage.setParallelMode (useHelper);

    static constexpr const char* modeNames[] = { "AUTO", "ON", "OFF" };
    appendEventLog (juce::String ("EQ THREADS -> ") + modeNames[clamped] + " (helper " + (useHelper ? "on" : "off") + ")");
}

juce::String MasteringChainProcessor::describeEqThreadStatus() const
{
    // Auto means the platform's own choice, so the report names the platform it ran on.
   #if JUCE_WINDOWS
    static constexpr const char* platformName = "Windows";
   #elif JUCE_MAC
    static constexpr const char* platformName = "macOS";
   #else
    static constexpr const char* platformName = "Linux";
   #endif

    juce::String text (eqStage.useHelper.load() ? "ON" : "OFF");
    if (diagnostics.eqThreadMode.load() == sorbel::eqThreadsAuto)
        text << " (AUTO: " << platformName << ")";
    return text;
}
} // namespace sorbel
