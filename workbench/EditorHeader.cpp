#include "workbench/DrevelEditor.h"
#include "workbench/Vocabulary.h"

#include <algorithm>

namespace drevelry
{
namespace
{
constexpr int initDisarmMs = 2000;
const char* const drevelPattern = "*.drevel";

// Focus left in the editor by a dialog or menu would take the host's keys.
void releaseKeyboardFocus()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
}

juce::String slotLetter (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); }
} // namespace

void DrevelEditor::refreshHeader()
{
    const bool modified = processor.isDocumentModified();
    const auto name = processor.getDocumentName();
    if (name != nameTag->name || modified != nameTag->modified)
    {
        nameTag->name = name;
        nameTag->modified = modified;
        nameTag->repaint();
    }

    if (auto* bypass = tree.getRawParameterValue ("global_bypass"))
    {
        const bool bypassed = bypass->load() > 0.5f;
        if (bypassed != titleTag->bypassed)
        {
            titleTag->bypassed = bypassed;
            titleTag->repaint();
        }
    }

    const int current = processor.getActiveSlot();
    const bool loudMatch = processor.isLoudMatch();
    for (int i = 0; i < (int) slotButtons.size(); ++i)
    {
        auto& button = slotButtons[(size_t) i];
        const bool empty = processor.isSlotEmpty (i);
        auto text = slotLetter (i);
        if (i == current ? modified : processor.isSlotModified (i))
            text << "*";
        if (loudMatch && ! empty)
        {
            if (processor.getSlotLoudness (i) <= -999.0f)
                text << " --";
            else
                text << " " << formatLevelMatchDb (processor.getSlotLevelMatchDb (i));
        }
        if (text != button.getButtonText())
            button.setButtonText (text);
        if ((bool) button.getProperties()["dim"] != empty)
        {
            button.getProperties().set ("dim", empty);
            button.repaint();
        }
        button.setToggleState (i == current, juce::dontSendNotification);
    }

    if (loudMatchButton.getToggleState() != loudMatch)
        loudMatchButton.setToggleState (loudMatch, juce::dontSendNotification);

    // A clicked control keeps no focus; a value being typed into a knob's text box keeps it.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if ((focused == this || isParentOf (focused)) && dynamic_cast<juce::TextEditor*> (focused) == nullptr)
            focused->giveAwayKeyboardFocus();
}

void DrevelEditor::toggleGlobalBypass()
{
    if (auto* bypass = tree.getParameter ("global_bypass"))
    {
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (bypass->getValue() > 0.5f ? 0.0f : 1.0f);
        bypass->endChangeGesture();
    }
    refreshHeader();
}

void DrevelEditor::copyState() { desktop.copyText (processor.getStateText()); }

void DrevelEditor::pasteState() { processor.pasteStateText (desktop.pasteText()); }

void DrevelEditor::loudMatchClicked()
{
    processor.setLoudMatch (loudMatchButton.getToggleState());
    refreshHeader();
}

void DrevelEditor::slotClicked (int slot)
{
    processor.requestSlot (slot);
    refreshHeader();
}

void DrevelEditor::showCopyToMenu()
{
    const int current = processor.getActiveSlot();
    juce::PopupMenu menu;
    for (int i = 0; i < (int) slotButtons.size(); ++i)
        menu.addItem (i + 1, "Copy " + slotLetter (current) + " to " + slotLetter (i), i != current);

    // A menu shown on the desktop is no child of the editor: it takes the workbench's colours only
    // when told its look-and-feel.
    menu.setLookAndFeel (&getLookAndFeel());
    copyToMenuOpen = true;
    desktop.showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (&copyToButton),
                      [editor = juce::Component::SafePointer<DrevelEditor> (this)] (int result)
                      {
                          if (editor == nullptr)
                              return;
                          editor->copyToMenuOpen = false;
                          if (result >= 1 && result <= 4)
                              editor->processor.storeCurrentInSlot (result - 1);
                          releaseKeyboardFocus();
                          editor->refreshHeader();
                      });
}

void DrevelEditor::initClicked()
{
    if (! initArmed)
    {
        initArmed = true;
        initButton.setButtonText ("Sure?");
        juce::Timer::callAfterDelay (initDisarmMs, [editor = juce::Component::SafePointer<DrevelEditor> (this)]
                                     {
                                         if (editor != nullptr)
                                             editor->disarmInit();
                                     });
        return;
    }

    disarmInit();
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = ranged->getParameterID();
            if (id.endsWith ("_on") || id.endsWith ("_solo"))
                setParameterPlain (id, 0.0f);
        }
    setParameterPlain ("out_gain", 0.0f);
    setParameterPlain ("mix", 1.0f);
    processor.setDocumentInfo ("Init", {}, true);
    refreshHeader();
}

void DrevelEditor::disarmInit()
{
    initArmed = false;
    initButton.setButtonText ("Init");
}

void DrevelEditor::setParameterPlain (const juce::String& parameterId, float plainValue)
{
    if (auto* parameter = tree.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
        parameter->endChangeGesture();
    }
}

juce::File DrevelEditor::defaultDrevelFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Drevelry");
}

void DrevelEditor::launchChooser (bool saving)
{
    const juce::File file (processor.getDocumentFile());
    const bool exists = file.existsAsFile();
    const auto start = exists ? (saving ? file : file.getParentDirectory()) : defaultDrevelFolder();

    // Deleting the previous dialog deletes its callback with it.
    chooser.reset();
    chooser = std::make_unique<juce::FileChooser> (saving ? "Save drevel" : "Load drevel", start, drevelPattern, true);
    const int modeFlags = (saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode)
                      | juce::FileBrowserComponent::canSelectFiles;
    desktop.launchChooser (*chooser, modeFlags,
                           [editor = juce::Component::SafePointer<DrevelEditor> (this), saving] (const juce::File& result)
                           {
                               if (editor == nullptr)
                                   return;
                               if (saving)
                                   editor->saveChosenFile (result);
                               else
                                   editor->loadChosenFile (result);
                           });
}

void DrevelEditor::openSaveChooser() { launchChooser (true); }

void DrevelEditor::openLoadChooser() { launchChooser (false); }

void DrevelEditor::saveChosenFile (const juce::File& result)
{
    // The dialog returns the name as typed; the file always carries the extension that loading and
    // stepping look for.
    const bool extensionAdded = result != juce::File() && ! result.hasFileExtension ("drevel");
    const auto target = extensionAdded ? result.withFileExtension ("drevel") : result;

    // The dialog asked about the name as typed only: a file the added extension now names is asked
    // about here.
    if (extensionAdded && target.exists())
    {
        desktop.askToConfirm ("Replace file", "\"" + target.getFileName() + "\" already exists. Replace it?", "Replace",
                              [editor = juce::Component::SafePointer<DrevelEditor> (this), target] (bool replace)
                              {
                                  if (editor == nullptr)
                                      return;
                                  if (replace)
                                      editor->processor.saveDrevelFile (target);
                                  editor->afterChosenFile();
                              });
        return;
    }
    processor.saveDrevelFile (target);
    afterChosenFile();
}

void DrevelEditor::loadChosenFile (const juce::File& result)
{
    processor.loadDrevelFile (result);
    afterChosenFile();
}

void DrevelEditor::afterChosenFile()
{
    refreshHeader();
    releaseKeyboardFocus();
}

int DrevelEditor::compareDrevelFileNames (const juce::File& a, const juce::File& b)
{
    return a.getFileName().compareNatural (b.getFileName());
}

void DrevelEditor::stepDrevelFile (int step)
{
    const juce::File file (processor.getDocumentFile());
    const auto folder = file.existsAsFile() ? file.getParentDirectory() : defaultDrevelFolder();

    // The framework matches the pattern ignoring case; the extension is compared as the file
    // system compares names, so "c.DREVEL" is not an engine file.
    auto files = folder.findChildFiles (juce::File::findFiles, false, drevelPattern);
    files.removeIf ([] (const juce::File& f) { return ! f.getFileName().endsWith (".drevel"); });
    if (files.isEmpty())
        return;

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return compareDrevelFileNames (a, b) < 0; });

    const int count = files.size();
    const int found = files.indexOf (file);
    const int next = found >= 0 ? (found + count + step) % count : (step < 0 ? count - 1 : 0);
    processor.loadDrevelFile (files[next]);
    refreshHeader();
}

} // namespace drevelry
