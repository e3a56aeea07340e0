#pragma once

#include <juce_core/juce_core.h>

namespace quorler::test
{
// The music folder every product test process works in: a test that points the preset functions
// elsewhere points them back here, never at the user's own folder.
juce::File processMusicFolder();
} // namespace quorler::test
