#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "workbench/DrevelEditor.h"

// The workbench's file dialogs start in, and create, a folder in the user's documents folder. In
// this suite that documents folder lies in a private folder of the test process (not yet created,
// as on a system without one), so that no test touches the user's own; tests that need another
// point it elsewhere for a while.
namespace
{
class PrivateDocuments : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = quorler::test::createPrivateFolder ("drevelry-workbench");
        ASSERT_NE (folder, juce::File());
        drevelry::DrevelEditor::redirectDocumentsFolder (folder.getChildFile ("Documents"));
    }

    void TearDown() override
    {
        drevelry::DrevelEditor::redirectDocumentsFolder (std::nullopt);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new PrivateDocuments);
} // namespace
