#include "EditorWindowFixture.h"

#include <cstring>
#include <memory>
#include <new>

using namespace sorbel;

namespace
{
// A button whose click ends it the way a prompt's OK does: the click posts the owner's removal of
// it, which the message loop runs right after. Its storage is filled with a pattern once it is
// destroyed, so that any later use of the dead button reads garbage at once instead of memory the
// allocator may still leave intact (what the address sanitizer reports as a use after free).
struct SelfEndingButton
{
    SelfEndingButton()
    {
        button = new (storage) juce::TextButton ("OK");
        button->onClick = [this] { juce::MessageManager::callAsync ([this] { end(); }); };
    }
    ~SelfEndingButton() { end(); }

    void end()
    {
        if (button == nullptr)
            return;
        button->~TextButton();
        button = nullptr;
        std::memset (storage, 0x55, sizeof (storage));
    }

    alignas (juce::TextButton) unsigned char storage[sizeof (juce::TextButton)];
    juce::TextButton* button = nullptr;
};

TEST (ClickHelper, AClickThatEndsItsOwnButtonLeavesTheDeadButtonAlone)
{
    for (int run = 0; run < 6; ++run)
    {
        SelfEndingButton owner;
        sorbel::test::click (*owner.button);
        EXPECT_EQ (owner.button, nullptr) << "run " << run << ": the click ended its button";
    }
}
} // namespace
