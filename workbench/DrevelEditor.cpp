/*
 * Builds the plugin's editor from the processor's parameter list and lays it out as a header above
 * a vertically scrolling grid of module cards. The constructor groups consecutive parameters by
 * title into module entries: an entry with a module prefix gets a card inside the viewport's
 * content, one without becomes the header strip, and each parameter becomes a control row attached
 * to the parameter tree. Changes to any card's position or on switch, or to the four voice
 * choices, reach parameterChanged, which defers to a single layoutCards on the message thread;
 * resized also ends in layoutCards. Card order comes from each module's position parameter, and
 * placeCards turns that order and the cardgrid rules into bounds.
 */
#include "workbench/DrevelEditor.h"

#include "workbench/CardGrid.h"
#include "workbench/Vocabulary.h"

#include <algorithm>

namespace drevelry
{
namespace
{
// The four choices that decide which rows a card shows.
constexpr const char* voiceChoiceIds[] { "sq_type", "sq_ptype", "drv_type", "ceq_model" };

// Header geometry.
constexpr int headerMargin = 16;
// Each header strip control takes this many pixels across, its label and knob inside it.
constexpr int stripPitch = 114;
// Kept free right of the slot row, before the strip or the right-hand buttons on the same line.
constexpr int slotRowClearance = 12;

// Twenty pixels wider than the text as measured with editorFont11, so the width depends only on
// the text passed, not on the button's current text.
int headerButtonWidth (const juce::String& widthText) { return textWidth (editorFont11(), widthText) + 20; }
} // namespace

// The engine's editor factory is defined here, beside the editor it builds, so that the engine's own
// sources never include a workbench header.
juce::AudioProcessorEditor* DrevelProcessor::createEditor()
{
    // The host owns the returned editor and deletes it when closing.
    return new DrevelEditor (*this);
}

DrevelEditor::HeaderTag::HeaderTag()
{
    // A header tag shows a pointing hand and never takes keyboard focus, so clicking it leaves
    // focus where it was.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void DrevelEditor::HeaderTag::mouseUp (const juce::MouseEvent& event)
{
    // Fires only when the button is released inside the tag, so pressing and dragging off it
    // cancels the click.
    if (onClick && getLocalBounds().contains (event.getPosition()))
        onClick();
}

DrevelEditor::DrevelEditor (DrevelProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      tree (processorToEdit.parameterTree()),
      lnf (createDrevelLnf())
{
    setLookAndFeel (lnf.get());

    juce::String previousTitle;
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;
        const auto id = parameter->getParameterID();
        // Card order is edited by dragging cards, the bypass by the title in the header.
        if (id.endsWith ("_pos") || id == "global_bypass")
            continue;

        const auto title = titleForParamId (id);
        // A new entry starts whenever the title differs from that of the previous kept parameter,
        // so a module's parameters form one entry only while they run consecutively; a title that
        // returns later gets a second entry.
        if (modules.empty() || title != previousTitle)
        {
            auto entry = std::make_unique<ModuleEntry>();
            entry->prefix = modulePrefixOf (id);
            entry->title = title;
            entry->index = (int) modules.size();
            // An empty prefix marks the header's parameters: they get no card, and headerModule
            // points at that entry, the last such one if there are several.
            if (entry->prefix.isNotEmpty())
            {
                entry->card = std::make_unique<Card> (*this, entry->index, title);
                content.addAndMakeVisible (*entry->card);
            }
            else
            {
                headerModule = entry.get();
            }
            modules.push_back (std::move (entry));
            previousTitle = title;
        }
        // Every kept parameter, the first of its module included, becomes a control on the newest
        // entry.
        addControls (*modules.back(), *parameter);
    }

    // Registered only after every entry exists, since listenedIds reads the prefixes from modules.
    for (const auto& id : listenedIds())
        tree.addParameterListener (id, this);

    // The drop line lets clicks through to the cards beneath and stays hidden until a drag shows
    // it.
    dropLine.setInterceptsMouseClicks (false, false);
    content.addChildComponent (dropLine);

    for (auto* button : { &copyStateButton, &pasteStateButton, &saveButton, &loadButton, &initButton })
        addAndMakeVisible (*button);
    copyStateButton.onClick = [this] { copyState(); };
    pasteStateButton.onClick = [this] { pasteState(); };
    saveButton.onClick = [this] { openSaveChooser(); };
    loadButton.onClick = [this] { openLoadChooser(); };
    initButton.onClick = [this] { initClicked(); };

    nameTag = std::make_unique<NameTag>();
    nameTag->onClick = [this] { openLoadChooser(); };
    addAndMakeVisible (*nameTag);

    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        // Slots are lettered from their index: A, B, C and on.
        slotButtons[i].setButtonText (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        slotButtons[i].onClick = [this, i] { slotClicked ((int) i); };
        addAndMakeVisible (slotButtons[i]);
    }
    prevButton.onClick = [this] { stepDrevelFile (-1); };
    nextButton.onClick = [this] { stepDrevelFile (1); };
    copyToButton.onClick = [this] { showCopyToMenu(); };
    // Loud Match latches on and off with each click.
    loudMatchButton.setClickingTogglesState (true);
    loudMatchButton.onClick = [this] { loudMatchClicked(); };
    for (auto* button : { &prevButton, &nextButton, &copyToButton, &loudMatchButton })
        addAndMakeVisible (*button);

    titleTag = std::make_unique<TitleTag>();
    titleTag->onClick = [this] { toggleGlobalBypass(); };
    addAndMakeVisible (*titleTag);

    // poll refreshes the header every 200 ms, five times a second, while the editor lives.
    poll.callback = [this] { refreshHeader(); };
    initDisarm.callback = [this] { disarmDueInits(); };
    poll.startTimer (200);

    // The viewport does not delete content, which the editor owns; only a vertical scroll bar is
    // allowed, 8 pixels thick.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    // The knobs and choice boxes made their text boxes before they had a parent, from the framework's
    // default look-and-feel: they make them again from the workbench's.
    sendLookAndFeelChange();

    setResizable (true, true);
    // minimumWidth reads the header module's row count, so this needs every entry built first.
    // setSize then runs resized, which lays out header and cards before the first paint.
    setResizeLimits (minimumWidth(), 400, 2600, 1800);
    setSize (1300, 840);
    // Run after every child is added, so no button or control here takes keyboard focus.
    disableKeyboardFocus (*this);
    refreshHeader();
}

DrevelEditor::~DrevelEditor()
{
    // Stopped first so that refreshHeader cannot run while members are being torn down.
    poll.stopTimer();
    // listenedIds gives the same list used at construction, so every listener added is removed.
    for (const auto& id : listenedIds())
        tree.removeParameterListener (id, this);
    // An open Copy to menu draws with the look-and-feel that goes with the editor.
    if (copyToMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    // Cleared here because the lnf member it points at is destroyed after this body runs.
    setLookAndFeel (nullptr);
}

// Two ids for each card module, then the four voice choices: three card modules give ten ids.
std::vector<juce::String> DrevelEditor::listenedIds() const
{
    std::vector<juce::String> ids;
    for (const auto& entry : modules)
        if (entry->prefix.isNotEmpty())
        {
            ids.push_back (entry->prefix + "_pos");
            ids.push_back (entry->prefix + "_on");
        }
    ids.insert (ids.end(), std::begin (voiceChoiceIds), std::end (voiceChoiceIds));
    return ids;
}

void DrevelEditor::addControls (ModuleEntry& entry, juce::RangedAudioParameter& parameter)
{
    const auto id = parameter.getParameterID();
    // Header controls sit directly on the editor; card controls sit on their card.
    juce::Component& parent = entry.card != nullptr ? static_cast<juce::Component&> (*entry.card) : *this;
    const bool inCard = entry.card != nullptr;

    // A card module's on switch becomes the pill in its card header rather than a row; in the
    // header strip it stays an ordinary row.
    if (id.endsWith ("_on") && inCard)
    {
        entry.onToggle = makePillToggle (true);
        entry.card->addAndMakeVisible (*entry.onToggle);
        entry.onAttachment = makeButtonAttachment (tree, id, *entry.onToggle);
        return;
    }

    auto row = std::make_unique<ControlRow>();
    row->paramId = id;
    row->label = std::make_unique<juce::Label> (juce::String(), shortLabel (parameter.getName (40)));
    row->label->setFont (editorFont11());
    // Card labels are centred over their cell, while header labels are left-aligned above their
    // knob.
    row->label->setJustificationType (inCard ? juce::Justification::centred : juce::Justification::centredLeft);
    row->label->setColour (juce::Label::textColourId, juce::Colour (0xff8a8a90));
    row->label->setMinimumHorizontalScale (1.0f);
    row->label->setBorderSize ({ 0, 0, 0, 0 });
    parent.addAndMakeVisible (*row->label);

    // May be null; the combo box and knob then get no attachment, and makeButtonAttachment returns
    // null for a toggle.
    auto* tracked = tree.getParameter (id);
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        row->toggle = makePillToggle (false);
        parent.addAndMakeVisible (*row->toggle);
        row->buttonAttachment = makeButtonAttachment (tree, id, *row->toggle);
    }
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        row->combo = std::make_unique<juce::ComboBox>();
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].isNotEmpty())
                row->combo->addItem (choice->choices[i], i + 1);
        row->combo->setJustificationType (juce::Justification::centred);
        parent.addAndMakeVisible (*row->combo);
        if (tracked != nullptr)
            row->comboAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*tracked, *row->combo, tree.undoManager);
    }
    else
    {
        auto& slider = *(row->slider = std::make_unique<juce::Slider>());
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (inCard ? juce::Slider::TextBoxBelow : juce::Slider::TextBoxRight, false, 60, 13);
        // The sweep runs from 1.25 pi to 2.75 pi, 270 degrees with its gap at the bottom; the
        // final true stops a drag at either end instead of wrapping round.
        slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffcfcdc8));
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        slider.setColour (juce::Slider::textBoxHighlightColourId, accentColour.withAlpha (0.35f));
        // Eighty pixels of drag cover the whole range.
        slider.setMouseDragSensitivity (80);
        // Velocity mode stays off; Shift swaps into it for fine moves.
        slider.setVelocityModeParameters (0.25, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
        parent.addAndMakeVisible (slider);
        if (tracked != nullptr)
            row->sliderAttachment = std::make_unique<juce::SliderParameterAttachment> (*tracked, slider, tree.undoManager);
        // The attachment installs the parameter's own text function: ours replaces it, so set after.
        slider.textFromValueFunction = [] (double value) { return formatControlValue (value); };
        // Redraws the text box with the new function at once; otherwise it would keep the
        // parameter's own text until the value next changed.
        slider.updateText();
    }
    entry.rows.push_back (std::move (row));
}

std::unique_ptr<DrevelEditor::PillToggle> DrevelEditor::makePillToggle (bool labelled)
{
    auto pill = std::make_unique<PillToggle> (labelled);
    pill->setClickingTogglesState (true);
    return pill;
}

std::unique_ptr<juce::ButtonParameterAttachment>
    DrevelEditor::makeButtonAttachment (juce::AudioProcessorValueTreeState& parameterTree,
                                        const juce::String& parameterId, juce::Button& button)
{
    // Null when the tree has no parameter with this id, leaving the button unattached.
    if (auto* parameter = parameterTree.getParameter (parameterId))
        return std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, parameterTree.undoManager);
    return nullptr;
}

void DrevelEditor::disableKeyboardFocus (juce::Component& component)
{
    component.setWantsKeyboardFocus (false);
    component.setMouseClickGrabsKeyboardFocus (false);
    // Recursive, so controls nested inside cards and the viewport's content are reached too.
    for (auto* child : component.getChildren())
        disableKeyboardFocus (*child);
}

void DrevelEditor::parameterChanged (const juce::String&, float)
{
    // Listener calls can come on whichever thread set the parameter; triggerAsyncUpdate folds any
    // number of them into one layoutCards on the message thread.
    triggerAsyncUpdate();
}

void DrevelEditor::handleAsyncUpdate()
{
    layoutCards();
}

// The nine fixed buttons followed by each slot button, in slot order.
std::vector<const juce::TextButton*> DrevelEditor::getHeaderButtons() const
{
    std::vector<const juce::TextButton*> buttons { &copyStateButton, &pasteStateButton, &saveButton, &loadButton,
                                                   &initButton, &prevButton, &nextButton, &copyToButton,
                                                   &loudMatchButton };
    for (const auto& slot : slotButtons)
        buttons.push_back (&slot);
    return buttons;
}

//==============================================================================
std::array<DrevelEditor::HeaderButtonPlace, 5> DrevelEditor::rightHandButtons()
{
    // Init keeps the width of its longer text, "Sure?".
    return { { { initButton, "Sure?", 17 },
               { loadButton, "Load...", 4 },
               { saveButton, "Save...", 17 },
               { pasteStateButton, "Paste State", 4 },
               { copyStateButton, "Copy State", 0 } } };
}

// The button's right edge goes at rightEdge and it is 22 pixels tall, centred in the row: in a
// 56-pixel row its top is 28 - 11 = 17. rightEdge is left at the button's left edge minus gap,
// ready for the next button to its left.
void DrevelEditor::placeHeaderButton (int& rightEdge, juce::Rectangle<int> row, juce::Button& button,
                                      const juce::String& widthText, int gap)
{
    const int width = headerButtonWidth (widthText);
    rightEdge -= width;
    button.setBounds (rightEdge, row.getY() + row.getHeight() / 2 - 11, width, 22);
    rightEdge -= gap;
}

int DrevelEditor::stripWidth() const
{
    // Three strip controls give 3 * 114 - 14 = 328 pixels, the last one's trailing spacing left
    // out; with no header module it is -14.
    return stripPitch * (headerModule != nullptr ? (int) headerModule->rows.size() : 0) - 14;
}

int DrevelEditor::minimumWidth()
{
    // Narrower, the right-hand buttons would run into Copy to and Loud Match, or the strip on its
    // own line past the window's right edge.
    int rightHandWidth = headerMargin;
    for (const auto& place : rightHandButtons())
        rightHandWidth += headerButtonWidth (place.widthText) + place.gap;
    // Loud Match's right edge, as placed by resized.
    const int slotRowRight = 224 + textWidth (editorFont11(), "Copy to") + textWidth (editorFont11(), "Loud Match");
    // Whichever is wider wins: the slot row, its clearance and the right-hand buttons side by
    // side, or the strip alone between two margins on its own line.
    return std::max (slotRowRight + slotRowClearance + rightHandWidth, headerMargin + stripWidth() + headerMargin);
}

void DrevelEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<int> row (0, 0, w, std::min (h, 56));
    int right = w - headerMargin;
    // Placed right to left; since Copy State's gap is 0, right ends at Copy State's left edge.
    for (const auto& place : rightHandButtons())
        placeHeaderButton (right, row, place.button, place.widthText, place.gap);

    const int t = TitleTag::titleWidth();
    titleTag->setBounds (16, 5, t + 2, 20);
    prevButton.setBounds (t + 30, 6, 18, 18);
    nextButton.setBounds (t + 50, 6, 18, 18);
    for (int i = 0; i < (int) slotButtons.size(); ++i)
        slotButtons[(size_t) i].setBounds (16 + 44 * i, 30, 42, 20);
    const int c = textWidth (editorFont11(), "Copy to"), l = textWidth (editorFont11(), "Loud Match");
    copyToButton.setBounds (196, 30, c + 12, 20);
    loudMatchButton.setBounds (212 + c, 30, l + 12, 20);

    // The strip stays on the first line only if its left edge leaves the slot row 12 pixels clear.
    // Example: with right at 900 and a 328-pixel strip, stripX is 900 - 328 - 25 = 547; a Loud
    // Match ending at 400 needs 412, which fits, so the header stays 56 high; otherwise it grows
    // to 100.
    const int needed = std::max (loudMatchButton.getRight(), t + 214) + slotRowClearance;
    const int stripX = right - stripWidth() - 25;
    const int newHeaderHeight = needed <= stripX ? 56 : 100;
    // Repaints only when the height changes, since paint draws the header band from headerHeight.
    if (newHeaderHeight != headerHeight)
    {
        headerHeight = newHeaderHeight;
        repaint();
    }
    // The viewport takes what is left under the header, never a negative height.
    viewport.setBounds (0, headerHeight, w, std::max (0, h - headerHeight));

    const bool stripOnFirstLine = headerHeight == 56;
    // Zero when the strip wraps, which makes paint skip that divider.
    headerSplitX = stripOnFirstLine ? right - 12 : 0;
    const int nameLimit = stripOnFirstLine ? stripX : copyStateButton.getX();
    // The name tag stretches up to the strip, or to Copy State when the strip has its own line,
    // and is never narrower than 40 pixels.
    nameTag->setBounds (t + 74, 5, std::max (40, nameLimit - t - 86), 20);

    if (headerModule != nullptr)
    {
        int x = stripOnFirstLine ? stripX : 16;
        // On the second line the strip starts at the left margin, 50 pixels lower.
        const int labelTop = stripOnFirstLine ? 14 : 64, controlTop = stripOnFirstLine ? 13 : 63;
        for (const auto& control : headerModule->rows)
        {
            control->label->setBounds (x + 40, labelTop, 60, 12);
            if (control->slider != nullptr)
                control->slider->setBounds (x, controlTop, 100, 30);
            if (control->toggle != nullptr)
                control->toggle->setBounds (x, controlTop, 30, 30);
            x += stripPitch;
        }
    }

    // After the viewport's bounds are set, since layoutCards reads the width the viewport shows.
    layoutCards();
    // Run again for any child added since construction.
    disableKeyboardFocus (*this);

    // A message box open over the editor is laid out again for its new size and kept inside it.
    for (auto* child : getChildren())
        if (auto* message = dynamic_cast<juce::AlertWindow*> (child))
        {
            message->sendLookAndFeelChange();
            // Centred on the editor, then pulled inside it if it is larger in either direction.
            message->setBounds (message->getBounds().withCentre (getLocalBounds().getCentre()).constrainedWithin (getLocalBounds()));
        }
}

void DrevelEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (juce::Colour (0xff141416));
    g.setColour (juce::Colour (0xff18181b));
    g.fillRect (0, 0, w, headerHeight);
    g.setColour (juce::Colour (0xff222226));
    g.fillRect (0, headerHeight - 1, w, 1);
    g.setColour (juce::Colour (0xff2a2a2f));
    // x > 0 skips the split divider whenever headerSplitX is 0.
    for (const int x : { saveButton.getX() - 9, initButton.getX() - 9, headerSplitX })
        if (x > 0)
            g.fillRect (x, 21, 1, 14);
}

//==============================================================================
float DrevelEditor::positionOf (int moduleIndex) const
{
    const auto& entry = *modules[(size_t) moduleIndex];
    // The raw value is in the parameter's own units; the card drag stores index i through
    // convertTo0to1, so it reads back as i. A module without a position parameter falls back to
    // its index in modules.
    if (auto* position = tree.getRawParameterValue (entry.prefix + "_pos"))
        return position->load();
    return (float) entry.index;
}

std::vector<int> DrevelEditor::cardOrder() const
{
    std::vector<int> order;
    for (const auto& entry : modules)
        if (entry->prefix.isNotEmpty())
            order.push_back (entry->index);
    // Equal positions fall in the engine's module order, as the chain runs them; the parameter order of
    // the cards is not that order (FILTER, PUNCH and VULF come earlier in it).
    const auto engineIndex = [this] (int index) { return moduleIndexForPrefix (modules[(size_t) index]->prefix.toStdString()); };
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
        const float pa = positionOf (a), pb = positionOf (b);
        // Sorts by position, and equal positions by the module's index in the engine.
        return pa < pb || (pa == pb && engineIndex (a) < engineIndex (b));
    });
    return order;
}

bool DrevelEditor::isModuleOn (const ModuleEntry& entry) const
{
    // A module without an on parameter counts as on.
    if (auto* on = tree.getRawParameterValue (entry.prefix + "_on"))
        return on->load() > 0.5f;
    return true;
}

bool DrevelEditor::isCardOpen (const ModuleEntry& entry) const
{
    return entry.peek || isModuleOn (entry);
}

void DrevelEditor::togglePeek (int moduleIndex)
{
    auto& entry = *modules[(size_t) moduleIndex];
    // peek becomes the opposite of whether the card is open now: a closed card opens, an off card
    // being peeked closes, and a card that is on clears peek but stays open because on keeps it
    // open.
    entry.peek = ! (entry.peek || isModuleOn (entry));
    layoutCards();
}

juce::String DrevelEditor::choiceText (const juce::String& parameterId) const
{
    // Empty for a missing or non-choice parameter, which matches none of the texts the visibility
    // rules test for.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (parameterId)))
        return choice->getCurrentChoiceName();
    return {};
}

bool DrevelEditor::isRowVisible (const ControlRow& row) const
{
    return cardgrid::isRowVisible (row.paramId, [this] (const char* id) { return choiceText (id); });
}

void DrevelEditor::layoutCards()
{
    // Sizing the content may show or hide the scroll bar and so change the width the grid has: the
    // first layout of a full window would otherwise run 8 pixels wider than the area that shows it.
    const auto visibleWidth = [this] { return std::max (viewport.getMaximumVisibleWidth(), cardgrid::minimumAreaWidth); };
    const int width = visibleWidth();
    placeCards (width);
    // Placing the cards can show or hide the scroll bar, so one more pass runs at the new width;
    // the second pass is the last, whatever it changes.
    if (visibleWidth() != width)
        placeCards (visibleWidth());
}

void DrevelEditor::placeCards (int w)
{
    using namespace cardgrid;
    const auto grid = gridFor (w);

    // Ordinals count from 1 in display order.
    int y = margin, tallest = 0, column = 0, ordinal = 1;
    const auto order = cardOrder();
    for (const int index : order)
    {
        auto& entry = *modules[(size_t) index];
        auto& card = *entry.card;
        const bool on = isModuleOn (entry), open = entry.peek || on;
        // The same ordinal is kept on the entry and on the card, which draws it.
        entry.layoutPosition = card.ordinal = ordinal++;
        card.on = on;
        card.open = open;
        card.repaint();

        juce::StringArray visibleIds;
        std::vector<ControlRow*> visibleRows;
        for (const auto& row : entry.rows)
        {
            // A hidden row hides every part it has; visible rows are collected in order so that
            // they line up with the plan's places.
            if (isRowVisible (*row))
            {
                visibleIds.add (row->paramId);
                visibleRows.push_back (row.get());
                continue;
            }
            for (auto* component : std::initializer_list<juce::Component*> { row->label.get(), row->slider.get(),
                                                                              row->toggle.get(), row->combo.get() })
                if (component != nullptr)
                    component->setVisible (false);
        }
        const auto plan = placeCells (visibleIds);
        // Height follows the cells the plan used, gaps from wrapping included.
        const int h = cardHeight (plan.cells, open);

        // A row of cards wraps only when a further card needs room.
        if (column == grid.columns)
        {
            column = 0;
            y += tallest + gap;
            tallest = 0;
        }
        // With 420-pixel cards the columns start at 12, 440 and 868.
        card.setBounds (margin + column * (grid.cardWidth + gap), y, grid.cardWidth, h);
        if (entry.onToggle != nullptr)
            entry.onToggle->setBounds (grid.cardWidth - 72, 0, 48, 30);

        for (size_t i = 0; i < visibleRows.size(); ++i)
        {
            auto& row = *visibleRows[i];
            const auto& place = plan.places[i];
            const int x = cellX (place.column, grid.cellWidth);
            const int width = cellWidthPixels (place.span, grid.cellWidth);
            const int top = place.line * linePitch;
            // A closed card's controls stay hidden but still get bounds. The label's 36-pixel
            // offset matches firstLineTop, and each further line is 69 pixels lower.
            const auto put = [&] (juce::Component* component, int offset, int height) {
                if (component == nullptr)
                    return;
                component->setVisible (open);
                component->setBounds (x, top + offset, width, height);
            };
            put (row.label.get(), 36, 12);
            put (row.slider.get(), 51, 46);
            put (row.toggle.get(), 51, 30);
            put (row.combo.get(), 55, 22);
        }

        // tallest sets the y of the next row of cards.
        tallest = std::max (tallest, h);
        ++column;
    }

    // The content ends a margin below the last row of cards; with no cards it is two margins high.
    content.setSize (w, order.empty() ? 2 * margin : y + tallest + margin);
    // Two by thirty pixels, the same size the drag code uses when it places the line beside a
    // card's header.
    dropLine.setSize (2, 30);
}

} // namespace drevelry
