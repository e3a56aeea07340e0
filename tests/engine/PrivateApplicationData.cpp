#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "modules/dsp/SpringFiles.h"

#include <memory>

// Every engine that builds SPRING reads the spring files from the user's application-data folder. In
// this suite that folder is a private, empty one of the test process, so that no test reads the
// user's own files or depends on them; tests that need spring files point it elsewhere for a while.
namespace
{
class PrivateApplicationData : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = quorler::test::createPrivateFolder ("drevelry-appdata");
        ASSERT_NE (folder, juce::File());
        scope = std::make_unique<drevelry::ScopedApplicationDataFolder> (folder);
    }

    void TearDown() override
    {
        scope.reset();
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    std::unique_ptr<drevelry::ScopedApplicationDataFolder> scope;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new PrivateApplicationData);
} // namespace
