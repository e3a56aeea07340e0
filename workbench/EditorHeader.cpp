#include "workbench/DrevelEditor.h"
#include "workbench/Vocabulary.h"

#include <algorithm>
#include <optional>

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

std::optional<juce::File>& documentsFolderRedirect()
{
    static std::optional<juce::File> redirect;
    return redirect;
}

// A folder that exists: the folder itself or the nearest one above it.
juce::File nearestExistingFolder (juce::File folder)
{
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

// A file name as a message box shows it: whole when it is short, else its middle given up for an
// ellipsis, so that no name, however long, makes the box wider than the editor.
juce::String nameForMessage (const juce::File& file, const juce::Font& font)
{
    constexpr int widest = 260;
    const auto name = file.getFileName();
    if (textWidth (font, name) <= widest)
        return name;
    const int extensionLength = name.length() - name.upToLastOccurrenceOf (".", false, false).length();
    const auto shortened = [&] (int kept)
    {
        const int tail = std::max (std::min (kept, extensionLength), kept / 2);
        return name.substring (0, kept - tail) + juce::String::charToString ((juce::juce_wchar) 0x2026)
               + name.substring (name.length() - tail);
    };
    int kept = name.length() - 1;
    while (kept > 0 && textWidth (font, shortened (kept)) > widest)
        --kept;
    return shortened (kept);
}

juce::String describeSaveFailure (const FileSave& saved)
{
    switch (saved.outcome)
    {
        case FileSaveOutcome::saved: return {};
        case FileSaveOutcome::noName: return "No file was named.";
        case FileSaveOutcome::tooManyLinks: return "It leads through too many links.";
        case FileSaveOutcome::folder: return "It is a folder.";
        case FileSaveOutcome::notRegularFile: return "It is not a regular file.";
        case FileSaveOutcome::readOnlyFile: return "It is read-only.";
        case FileSaveOutcome::folderMissing: return "Its folder does not exist.";
        case FileSaveOutcome::nameTooLong: return "Its name is longer than the file system allows.";
        case FileSaveOutcome::noPermission: return "There is no permission to write to its folder.";
        case FileSaveOutcome::diskFull: return "The disk is full.";
        case FileSaveOutcome::noFreeName: return "Its folder has no room for another file name.";
        case FileSaveOutcome::failed:
            return saved.systemError.isEmpty() ? juce::String ("Writing failed.") : "Writing failed (" + saved.systemError + ").";
    }
    return {};
}

juce::String describeReadFailure (FileReadOutcome outcome)
{
    switch (outcome)
    {
        case FileReadOutcome::read: return {};
        case FileReadOutcome::missing: return "does not exist.";
        case FileReadOutcome::folder: return "is a folder.";
        case FileReadOutcome::notRegularFile: return "is not a regular file.";
        case FileReadOutcome::tooLarge:
            return "is larger than " + juce::File::descriptionOfSizeInBytes (DrevelProcessor::largestDrevelFileBytes) + ".";
        case FileReadOutcome::unreadable: return "could not be opened for reading.";
    }
    return {};
}

// A cancelled dialog names no file: nothing is loaded and nothing said. A named file that is gone by
// the time it is read is told of, as any other that cannot be read.
bool isToldOf (FileReadOutcome outcome, const juce::File& file)
{
    return outcome != FileReadOutcome::read && file != juce::File();
}

// Settings that could not be read while stepping, in one message; a folder of many shows the first few.
juce::String describeUnreadable (const juce::StringArray& problems)
{
    constexpr int shown = 3;
    auto text = juce::StringArray (problems.begin(), std::min (problems.size(), shown)).joinIntoString ("\n");
    if (problems.size() > shown)
        text << "\n" << (problems.size() - shown) << " more could not be read either.";
    return text;
}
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
        initDisarmsDue.push_back (juce::Time::getMillisecondCounter() + (juce::uint32) initDisarmMs);
        if (! initDisarm.isTimerRunning())
            initDisarm.startTimer (initDisarmMs);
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

// The timer wakes for the oldest disarm pending; any that fell due meanwhile go with it.
void DrevelEditor::disarmDueInits()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto isDue = [now] (juce::uint32 due) { return (juce::int32) (now - due) >= 0; };
    if (! initDisarmsDue.empty() && isDue (initDisarmsDue.front()))
    {
        while (! initDisarmsDue.empty() && isDue (initDisarmsDue.front()))
            initDisarmsDue.pop_front();
        disarmInit();
    }
    if (initDisarmsDue.empty())
        initDisarm.stopTimer();
    else
        initDisarm.startTimer (std::max (1, (int) (initDisarmsDue.front() - now)));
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
    const auto& redirect = documentsFolderRedirect();
    const auto documents = redirect.has_value() ? *redirect : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.getChildFile ("Drevelry");
}

void DrevelEditor::redirectDocumentsFolder (std::optional<juce::File> folder)
{
    documentsFolderRedirect() = std::move (folder);
}

juce::File DrevelEditor::startingFolder()
{
    const auto folder = defaultDrevelFolder();
    if (const auto created = folder.createDirectory(); created.failed())
        desktop.tell (*this, "Could Not Create Folder",
                      "The folder \"" + folder.getFullPathName() + "\" could not be created (" + created.getErrorMessage() + ").");
    return nearestExistingFolder (folder);
}

void DrevelEditor::launchChooser (bool saving)
{
    const juce::File file (processor.getDocumentFile());
    const bool exists = file.existsAsFile();
    const auto start = exists ? (saving ? file : file.getParentDirectory()) : startingFolder();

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
    if (result == juce::File())
    {
        afterChosenFile();
        return;
    }
    const bool extensionAdded = ! result.hasFileExtension ("drevel");
    const auto target = extensionAdded ? result.withFileExtension ("drevel") : result;

    // The dialog asked about the name as typed only: a file the added extension now names is asked
    // about here.
    if (extensionAdded && target.exists())
    {
        desktop.askToConfirm ("Replace file", "\"" + nameForMessage (target) + "\" already exists. Replace it?", "Replace",
                              [editor = juce::Component::SafePointer<DrevelEditor> (this), target] (bool replace)
                              {
                                  if (editor == nullptr)
                                      return;
                                  if (replace)
                                      editor->saveTo (target);
                                  editor->afterChosenFile();
                              });
        return;
    }
    saveTo (target);
    afterChosenFile();
}

void DrevelEditor::saveTo (const juce::File& target)
{
    // The document keeps its name, file and modified mark: nothing was saved.
    if (const auto saved = processor.saveDrevelFile (target); ! saved.wasSaved())
        desktop.tell (*this, "Could Not Save", "\"" + nameForMessage (target) + "\" was not saved. " + describeSaveFailure (saved));
}

void DrevelEditor::loadChosenFile (const juce::File& result)
{
    if (const auto loaded = processor.loadDrevelFile (result); isToldOf (loaded, result))
        desktop.tell (*this, "Could Not Load", "\"" + nameForMessage (result) + "\" " + describeReadFailure (loaded));
    afterChosenFile();
}

juce::String DrevelEditor::nameForMessage (const juce::File& file)
{
    return drevelry::nameForMessage (file, getLookAndFeel().getAlertWindowMessageFont());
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

// "c.DREVEL" is an engine file where the file system takes it for "c.drevel" (Windows) and not where
// it does not (Linux). Hidden files are no settings of the user's: earlier versions left hidden
// partial saves named like settings when interrupted.
bool DrevelEditor::isSteppedFileName (const juce::String& name, bool namesAreCaseSensitive)
{
    const bool engineFile = namesAreCaseSensitive ? name.endsWith (".drevel") : name.endsWithIgnoreCase (".drevel");
    return engineFile && ! name.startsWithChar ('.');
}

void DrevelEditor::stepDrevelFile (int step)
{
    const juce::File file (processor.getDocumentFile());
    const auto folder = file.existsAsFile() ? file.getParentDirectory() : defaultDrevelFolder();

    // The framework matches the pattern ignoring case on every system.
    auto files = folder.findChildFiles (juce::File::findFiles, false, drevelPattern);
    files.removeIf ([] (const juce::File& f)
                    { return ! isSteppedFileName (f.getFileName(), juce::File::areFileNamesCaseSensitive()); });
    if (files.isEmpty())
        return;

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return compareDrevelFileNames (a, b) < 0; });

    // A file that cannot be read is passed over, so that stepping never sticks at it, and the user is
    // told why.
    const int count = files.size();
    const int found = files.indexOf (file);
    int next = found >= 0 ? (found + count + step) % count : (step < 0 ? count - 1 : 0);
    juce::StringArray unreadable;
    for (int tried = 0; tried < count; ++tried, next = (next + count + step) % count)
    {
        const auto loaded = processor.loadDrevelFile (files[next]);
        if (! isToldOf (loaded, files[next]))
            break;
        unreadable.add ("\"" + nameForMessage (files[next]) + "\" " + describeReadFailure (loaded));
    }
    if (! unreadable.isEmpty())
        desktop.tell (*this, "Could Not Load", describeUnreadable (unreadable));
    refreshHeader();
}

} // namespace drevelry
