/*
 * Tests the workbench editor built on a processor: the module entries and cards it creates, the
 * control each parameter gets and where it lives, the vocabulary functions that shorten labels and
 * format values, the card grid's column, cell and row-visibility rules, and how relayouts and the
 * header layout follow parameter changes and window widths. The WorkbenchEditor fixture gives each
 * test a fresh processor and an editor on it. Its helpers change parameters through the
 * host-notifying path, so the editor's listeners react as they would to automation. A test either
 * forces a layout with layoutCards or, after changes posted from another thread, waits for it with
 * runMessageLoopUntilLaidOut.
 */
#include <gtest/gtest.h>

#include "workbench/CardGrid.h"
#include "workbench/DrevelEditor.h"
#include "workbench/Vocabulary.h"

#include "WorkbenchParameterTable.h"

#include <map>
#include <thread>

namespace
{
using namespace drevelry;

class WorkbenchEditor : public ::testing::Test
{
protected:
    // The plain value is mapped to 0..1 through the parameter's own range before it is sent. A
    // missing id fails the assertion and returns from this helper only, not from the test.
    void setPlain (const juce::String& id, float plain)
    {
        auto* parameter = processor.parameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // The text must be one of the choices; its index is then normalised like any plain value.
    // Without the contains check, an unknown text would send index -1.
    void setChoice (const juce::String& id, const juce::String& text)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameter (id));
        ASSERT_NE (choice, nullptr) << id;
        ASSERT_TRUE (choice->choices.contains (text)) << text;
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float) choice->choices.indexOf (text)));
    }

    // Linear search by title. A missing title records a failure but still returns the first
    // module, so the caller never dereferences null and the test goes on, checking the wrong card.
    const DrevelEditor::ModuleEntry& entry (const juce::String& title) const
    {
        for (const auto& e : editor->getModules())
            if (e->title == title)
                return *e;
        ADD_FAILURE() << title;
        return *editor->getModules().front();
    }

    // Searches every module, the header included. It returns null for an id without a row; the
    // modules' on switches are such ids (see the pill branch below).
    const DrevelEditor::ControlRow* row (const juce::String& id) const
    {
        for (const auto& e : editor->getModules())
            for (const auto& r : e->rows)
                if (r->paramId == id)
                    return r.get();
        return nullptr;
    }

    // cardOrder holds module indices in display order; this maps each one to its module's title.
    std::vector<juce::String> cardTitlesInOrder() const
    {
        std::vector<juce::String> titles;
        for (const int index : editor->cardOrder())
            titles.push_back (editor->getModules()[(size_t) index]->title);
        return titles;
    }

    // Runs at most 100 slices of 5 ms and stops as soon as no update is pending, so a relayout
    // that never arrives costs about half a second, not a hang.
    void runMessageLoopUntilLaidOut()
    {
        for (int i = 0; i < 100 && editor->isUpdatePending(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    DrevelProcessor processor;
    // Members are initialised in declaration order, so the processor exists before the editor that
    // references it, and the editor is destroyed first.
    std::unique_ptr<DrevelEditor> editor = std::make_unique<DrevelEditor> (processor);
};

TEST_F (WorkbenchEditor, OpensWithTwentyThreeCardsInParameterOrderAndTheHeaderControls)
{
    const std::vector<juce::String> moduleTitles { "CASSETTE", "LEVELER", "BOOM", "HARMONICS", "KNOCK", "PRESENCE",
                                                   "TONE", "TAPE", "LIMITER", "FINISHER", "ECHOBUSS", "COLOR",
                                                   "DRIVE", "TEXTURE", "FILTER", "SQUEEZE", "PUNCH", "VULF",
                                                   "WIDTH", "SPRING", "DUST", "CORVAN EQ", "CLIP" };
    const auto& modules = editor->getModules();
    // One extra entry: the header module, which comes last and has no card.
    ASSERT_EQ (modules.size(), moduleTitles.size() + 1);
    for (size_t i = 0; i < moduleTitles.size(); ++i)
    {
        EXPECT_EQ (modules[i]->title, moduleTitles[i]);
        // A module's index is its position in this vector; cardOrder and the position tests rely
        // on that.
        EXPECT_EQ (modules[i]->index, (int) i);
        ASSERT_NE (modules[i]->card, nullptr);
        EXPECT_EQ (modules[i]->card->getParentComponent(), &editor->getContent());
        EXPECT_EQ (modules[i]->card->title, moduleTitles[i]);
        EXPECT_NE (modules[i]->onToggle, nullptr);
    }

    const auto* header = editor->getHeaderModule();
    ASSERT_EQ (header, modules.back().get());
    EXPECT_EQ (header->title, "OUTPUT");
    EXPECT_TRUE (header->prefix.isEmpty());
    EXPECT_EQ (header->card, nullptr);
    std::vector<juce::String> stripIds;
    for (const auto& r : header->rows)
        stripIds.push_back (r->paramId);
    EXPECT_EQ (stripIds, (std::vector<juce::String> { "in_gain", "out_gain", "mix", "intensity", "int_match" }));

    std::vector<juce::String> texts;
    for (const auto* button : editor->getHeaderButtons())
    {
        EXPECT_EQ (button->getParentComponent(), editor.get());
        EXPECT_TRUE (button->isVisible());
        texts.push_back (button->getButtonText());
    }
    // Later tests index this list: 0 and 8 are the outer buttons of the left-hand group, 4 is
    // Init, and 9 to 12 are the four slot buttons.
    EXPECT_EQ (texts, (std::vector<juce::String> { "Copy State", "Paste State", "Save...", "Load...", "Init", "<", ">",
                                                   "Copy to", "Loud Match", "A", "B", "C", "D" }));
    EXPECT_TRUE (editor->getTitleTag().isVisible());
    EXPECT_TRUE (editor->getNameTag().isVisible());
    EXPECT_TRUE (editor->isPollRunning());
    EXPECT_EQ (editor->getWidth(), 1300);
    EXPECT_EQ (editor->getHeight(), 840);
    ASSERT_NE (editor->getConstrainer(), nullptr);
    // The header's own needs set the narrowest width (see the header layout test).
    EXPECT_GE (editor->getConstrainer()->getMinimumWidth(), 520);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1800);

    // By position, ties in module order: LIMITER and ECHOBUSS share 8, SQUEEZE, PUNCH and VULF 14.
    EXPECT_EQ (cardTitlesInOrder(), (std::vector<juce::String> { "CASSETTE", "LEVELER", "BOOM", "HARMONICS", "KNOCK",
                                                                 "PRESENCE", "TONE", "TAPE", "LIMITER", "ECHOBUSS",
                                                                 "FINISHER", "COLOR", "DRIVE", "TEXTURE", "SQUEEZE",
                                                                 "PUNCH", "VULF", "WIDTH", "SPRING", "DUST",
                                                                 "CORVAN EQ", "CLIP", "FILTER" }));
    // The ordinal is 1-based: ECHOBUSS is tenth in the display order above even though it comes
    // eleventh among the modules.
    EXPECT_EQ (entry ("ECHOBUSS").card->ordinal, 10);
    EXPECT_EQ (entry ("ECHOBUSS").layoutPosition, 10);
}

// Every engine parameter: which control the editor gives it and where that control lives.
TEST_F (WorkbenchEditor, GivesEveryParameterItsControlInItsCard)
{
    // Equal counts mean the table has one entry per processor parameter, so the loop leaves no
    // parameter unchecked.
    ASSERT_EQ (processor.getParameters().size(), (int) std::size (workbenchParameterTable));
    for (const auto& expected : workbenchParameterTable)
    {
        SCOPED_TRACE (expected.id);
        const juce::String id (expected.id);
        ASSERT_NE (processor.parameter (id), nullptr);
        const auto* r = row (id);
        juce::Component* control = nullptr;
        ControlKind kind = ControlKind::none;
        if (r != nullptr)
        {
            // Adding the three null checks as integers counts the controls; a row must own exactly
            // one.
            EXPECT_EQ ((r->slider != nullptr) + (r->toggle != nullptr) + (r->combo != nullptr), 1);
            kind = r->slider != nullptr ? ControlKind::knob : r->toggle != nullptr ? ControlKind::toggle : ControlKind::combo;
            control = r->slider != nullptr ? static_cast<juce::Component*> (r->slider.get())
                      : r->toggle != nullptr ? static_cast<juce::Component*> (r->toggle.get())
                                             : r->combo.get();
            // The label shares its control's parent, so both move together between a card and the
            // header.
            EXPECT_EQ (r->label->getParentComponent(), control->getParentComponent());
            EXPECT_TRUE (r->sliderAttachment != nullptr || r->buttonAttachment != nullptr || r->comboAttachment != nullptr);
        }
        else
        {
            // With no row, the id can still be a module's on switch, shown as the card's pill. The
            // header's empty prefix is skipped, so a bare "_on" never matches. Any other id keeps
            // ControlKind::none and must appear that way in the table.
            for (const auto& e : editor->getModules())
                if (e->prefix.isNotEmpty() && id == e->prefix + "_on")
                {
                    kind = ControlKind::pill;
                    control = e->onToggle.get();
                    EXPECT_NE (e->onAttachment, nullptr);
                }
        }
        EXPECT_EQ (kind, expected.kind);
        // A parameter with no control has no parent to check.
        if (control == nullptr)
            continue;
        auto* parent = control->getParentComponent();
        // "header" means the control is a direct child of the editor; any other name must be the
        // title of the Card that holds it.
        if (juce::String (expected.parent) == "header")
            EXPECT_EQ (parent, editor.get());
        else
        {
            auto* card = dynamic_cast<DrevelEditor::Card*> (parent);
            ASSERT_NE (card, nullptr);
            EXPECT_EQ (card->title, expected.parent);
        }
    }
}

TEST (WorkbenchVocabulary, LabelsTitlesAndValueTexts)
{
    // The module word and parenthetical value lists are dropped from some names, while a short tag
    // such as "(h3)" stays. Whether a trailing "dB" survives differs from label to label.
    const std::pair<const char*, const char*> labels[] {
        { "Cassette In dB", "In dB" },
        { "Cass Tape 0-3 (off/I/II/IV)", "Tape 0-3" },
        { "Harm Odd (h3)", "Odd (h3)" },
        { "Squeeze Omni Atten Limit dB", "Atten Limit" },
        { "Squeeze Omni Gain Limit dB", "Gain Limit" },
        { "Squeeze 76D Makeup dB", "Makeup dB" },
        { "Squeeze CLA Ratio", "Ratio" },
        { "Level Match", "Level Match" },
        { "Corvan EQ LS Hz", "LS Hz" },
        { "EchoBuss Tilt", "Tilt" },
    };
    for (const auto& [name, label] : labels)
        EXPECT_EQ (shortLabel (name), label) << name;

    const std::pair<const char*, const char*> titles[] {
        { "in_gain", "OUTPUT" }, { "mix", "OUTPUT" },  { "int_match", "OUTPUT" }, { "glue_thr", "LIMITER" },
        { "flt_cut", "FILTER" }, { "ceq_sp_ls_hz", "CORVAN EQ" }, { "buss_tilt", "ECHOBUSS" },
    };
    for (const auto& [id, title] : titles)
        EXPECT_EQ (titleForParamId (id), title) << id;

    // Header parameters and an id that begins with an underscore have no module prefix, even
    // though "in_gain" contains an underscore.
    const std::pair<const char*, const char*> prefixes[] {
        { "in_gain", "" }, { "mix", "" }, { "_on", "" }, { "sq_tw2", "sq" }, { "ceq_sp_ls_hz", "ceq" }, { "knock_on", "knock" },
    };
    for (const auto& [id, prefix] : prefixes)
        EXPECT_EQ (modulePrefixOf (id), prefix) << id;

    // A card without a note gets an empty string.
    EXPECT_EQ (cardNote ("TONE"), "");
    EXPECT_EQ (cardNote ("OUTPUT"), "");
    EXPECT_EQ (cardNote ("LIMITER"), "Color Limiter sat");

    // The precision follows the magnitude. At 100 and above there are no decimals (123.456 →
    // "123", -250.6 → "-251"), from 10 there is one (-10.04 → "-10.0"), and below 10 there are two
    // (-3.7 → "-3.70", 0 → "0.00").
    const std::pair<double, const char*> values[] {
        { 120.0, "120" }, { 123.456, "123" }, { -250.6, "-251" }, { 12.5, "12.5" }, { -10.04, "-10.0" },
        { 0.25, "0.25" }, { -3.7, "-3.70" }, { 0.0, "0.00" },
    };
    for (const auto& [value, text] : values)
        EXPECT_EQ (formatControlValue (value), text) << value;
}

TEST (WorkbenchVocabulary, LevelMatchesShowOneDecimalAndAnUnsignedZero)
{
    // Values are rounded to one decimal, and anything that rounds to zero, -0.0 included, loses
    // its minus sign. -0.0499 shows "0.0", while -0.05 already shows "-0.1".
    const std::pair<float, const char*> gains[] {
        { 0.0f, "0.0" },     { -0.0f, "0.0" },   { -0.01f, "0.0" },  { -0.04f, "0.0" },   { -0.0499f, "0.0" },
        { 0.04f, "0.0" },    { -0.05f, "-0.1" }, { -0.06f, "-0.1" }, { -0.14f, "-0.1" },  { -3.24f, "-3.2" },
        { -3.26f, "-3.3" },  { -24.0f, "-24.0" },
    };
    for (const auto& [gain, text] : gains)
        EXPECT_EQ (formatLevelMatchDb (gain), text) << gain;
}

TEST_F (WorkbenchEditor, LabelsAndKnobTextsComeFromTheVocabulary)
{
    const std::pair<const char*, const char*> labels[] {
        { "cass_in", "In dB" }, { "sq_om_atten", "Atten Limit" }, { "sq_76_mkp", "Makeup dB" }, { "int_match", "Level Match" },
    };
    for (const auto& [id, label] : labels)
    {
        ASSERT_NE (row (id), nullptr) << id;
        EXPECT_EQ (row (id)->label->getText(), label) << id;
    }
    // The attachment's own text function is replaced by the workbench's.
    const auto* threshold = row ("sq_thr");
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (threshold->slider, nullptr);
    // Same rule as formatControlValue: -31.4 is at least 10 in size and gets one decimal, -4 gets
    // two.
    EXPECT_EQ (threshold->slider->getTextFromValue (-31.4), "-31.4");
    EXPECT_EQ (threshold->slider->getTextFromValue (-4.0), "-4.00");
    EXPECT_EQ (row ("sq_rel")->slider->getTextFromValue (214.0), "214");
    const auto& knob = *threshold->slider;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 80);
    // Plain drags by default; Shift swaps into the fine velocity mode.
    EXPECT_FALSE (knob.getVelocityBasedMode());
    EXPECT_TRUE (knob.getVelocityModeIsSwappable());
    EXPECT_DOUBLE_EQ (knob.getVelocitySensitivity(), 0.25);
    EXPECT_EQ (knob.getVelocityThreshold(), 1);
    // The rotary arc runs from 1.25π to 2.75π, a sweep of 1.5π. stopAtEnd keeps a drag from
    // wrapping past either end.
    EXPECT_FLOAT_EQ (knob.getRotaryParameters().startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (knob.getRotaryParameters().endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (knob.getRotaryParameters().stopAtEnd);
    EXPECT_EQ (threshold->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (row ("in_gain")->slider->getTextBoxPosition(), juce::Slider::TextBoxRight);
}

// A knob's value text is drawn by the workbench's text box, in a card and in the header strip alike
// (typing into it is in the window test).
TEST_F (WorkbenchEditor, KnobValueTextsUseTheWorkbenchTextBox)
{
    for (const auto* id : { "cass_in", "out_gain" })
    {
        const juce::Label* box = nullptr;
        // Only Label children count; if there were several, the last one would be checked.
        for (auto* child : row (id)->slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr) << id;
        EXPECT_EQ (box->getFont().getHeight(), editorFont13().getHeight()) << id;
        EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xffcfcdc8)) << id;
        EXPECT_EQ (box->findColour (juce::Label::backgroundWhenEditingColourId), juce::Colour (0xff212126)) << id;
    }
}

// Changes from another thread (a host's automation) only post a relayout; however many arrive before
// the message loop runs, one layout then shows them all.
TEST_F (WorkbenchEditor, ListenedChangesFromAnotherThreadGiveOneRelayout)
{
    const auto& cassette = entry ("CASSETTE");
    const auto& squeeze = entry ("SQUEEZE");
    // The preconditions the changes below must overturn: cassette is the first card, and the
    // squeeze threshold is hidden.
    ASSERT_EQ (cassette.card->ordinal, 1);
    ASSERT_FALSE (row ("sq_thr")->slider->isVisible());

    // setPlain runs off the message thread here. The editor's listeners may only post a relayout,
    // which is why nothing changes until the loop runs.
    std::thread automation ([this] {
        setPlain ("cass_pos", 30.0f);
        setPlain ("cass_on", 0.0f);
        setPlain ("sq_on", 1.0f);
        setChoice ("sq_type", "DMG");
        setPlain ("tex_pos", 0.0f);
    });
    automation.join();
    EXPECT_TRUE (editor->isUpdatePending());
    // The posted relayout has not run yet, so the old ordinal still stands.
    EXPECT_EQ (cassette.card->ordinal, 1);

    runMessageLoopUntilLaidOut();
    EXPECT_FALSE (editor->isUpdatePending());
    // A position of 30 puts cassette behind all 22 other cards, and position 0 brings TEXTURE to
    // the front. Switching cassette off closes its card to the 30-pixel header.
    EXPECT_EQ (cassette.card->ordinal, 23);
    EXPECT_EQ (entry ("TEXTURE").card->ordinal, 1);
    EXPECT_FALSE (cassette.card->on);
    EXPECT_EQ (cassette.card->getHeight(), 30);
    EXPECT_TRUE (squeeze.card->open);
    // With squeeze on and set to DMG, the threshold row appears and the first voice row stays
    // hidden, matching the visibility table below.
    EXPECT_TRUE (row ("sq_thr")->slider->isVisible());
    EXPECT_FALSE (row ("sq_tw1")->slider->isVisible());
}

TEST_F (WorkbenchEditor, ClosingWithAPendingRelayoutLeavesNoCallbackBehind)
{
    const bool cassetteOn = entry ("CASSETTE").card->on;
    std::thread automation ([this, cassetteOn] { setPlain ("cass_on", cassetteOn ? 0.0f : 1.0f); });
    automation.join();
    ASSERT_TRUE (editor->isUpdatePending());
    // Destroying the editor with a relayout still posted, then running the loop, would reach a
    // destroyed object if the posted callback outlived the editor.
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The listeners went with the editor: later changes reach nothing of it.
    setPlain ("cass_on", cassetteOn ? 1.0f : 0.0f);
    setChoice ("sq_type", "76D");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    editor = std::make_unique<DrevelEditor> (processor);
    EXPECT_EQ (entry ("CASSETTE").card->on, cassetteOn);
}

TEST (WorkbenchGrid, ColumnsAndCardWidthFollowTheVisibleWidth)
{
    struct Case
    {
        int width, columns, cardWidth;
    };
    // The column count jumps between 831 (one column) and 832 (two). Card width never drops below
    // 176, even at a width of 100.
    const Case cases[] {
        { 1292, 3, 417 }, { 440, 1, 416 }, { 831, 1, 807 }, { 832, 2, 400 }, { 2600, 6, 422 },
        { 100, 1, 176 }, { 1240, 3, 400 },
    };
    for (const auto& c : cases)
    {
        const auto grid = cardgrid::gridFor (c.width);
        EXPECT_EQ (grid.columns, c.columns) << c.width;
        EXPECT_EQ (grid.cardWidth, c.cardWidth) << c.width;
    }

    // At 437 a cell is 60.5 wide: boundaries on half pixels round to even.
    const auto grid = cardgrid::gridFor (437);
    EXPECT_FLOAT_EQ (grid.cellWidth, 60.5f);
    const int expectedX[] { 10, 76, 143, 210, 276, 342 };
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ (cardgrid::cellX (column, grid.cellWidth), expectedX[column]) << column;
    EXPECT_EQ (cardgrid::cellWidthPixels (1, grid.cellWidth), 60);
    EXPECT_EQ (cardgrid::cellWidthPixels (2, grid.cellWidth), 127);
}

TEST (WorkbenchGrid, RowsFillLinesOfSixCells)
{
    struct Case
    {
        const char* label;
        juce::StringArray ids;
        std::vector<cardgrid::CellPlace> places;
        int cells;
    };
    const Case cases[] {
        { "a two-cell row moves past the last cell of a line", { "a", "b", "c", "d", "e", "sq_type", "f" },
          { { 0, 0, 1 }, { 0, 1, 1 }, { 0, 2, 1 }, { 0, 3, 1 }, { 0, 4, 1 }, { 1, 0, 2 }, { 1, 2, 1 } }, 9 },
        { "a two-cell row that fits stays", { "drv_type", "a" }, { { 0, 0, 2 }, { 0, 2, 1 } }, 3 },
        { "the low shelf begins a line", { "a", "ceq_sp_ls_hz", "ceq_sp_ls_q" }, { { 0, 0, 1 }, { 1, 0, 1 }, { 2, 0, 1 } }, 13 },
        { "at a line's start it skips none", { "a", "b", "c", "d", "e", "f", "ceq_sp_ls_hz" },
          { { 0, 0, 1 }, { 0, 1, 1 }, { 0, 2, 1 }, { 0, 3, 1 }, { 0, 4, 1 }, { 0, 5, 1 }, { 1, 0, 1 } }, 7 },
        { "nothing", {}, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto plan = cardgrid::placeCells (c.ids);
        ASSERT_EQ (plan.places.size(), c.places.size());
        for (size_t i = 0; i < c.places.size(); ++i)
        {
            EXPECT_EQ (plan.places[i].line, c.places[i].line) << i;
            EXPECT_EQ (plan.places[i].column, c.places[i].column) << i;
            EXPECT_EQ (plan.places[i].span, c.places[i].span) << i;
        }
        EXPECT_EQ (plan.cells, c.cells);
    }
    // An open card is 36 pixels plus 69 per line of six cells, rounded up: 13 cells take three
    // lines and 6 take one. A closed card, or an open one with no cells, is 30.
    EXPECT_EQ (cardgrid::cardHeight (13, true), 3 * 69 + 36);
    EXPECT_EQ (cardgrid::cardHeight (6, true), 69 + 36);
    EXPECT_EQ (cardgrid::cardHeight (6, false), 30);
    EXPECT_EQ (cardgrid::cardHeight (0, true), 30);
}

TEST (WorkbenchGrid, RowVisibilityFollowsTheVoiceAndModel)
{
    struct Case
    {
        const char* id;
        const char* sqType;
        const char* punchType;
        const char* driveType;
        const char* eqModel;
        bool visible;
    };
    const Case cases[] {
        { "sq_punch", "Smooth", "Clean", "Tape", "Corvaner", true },
        { "sq_punch", "Smooth", "Choke", "Tape", "Corvaner", false },
        { "sq_punch2", "Smooth", "Choke", "Tape", "Corvaner", true },
        { "sq_punch2", "DMG", "Clean", "Tape", "Corvaner", false },
        { "sq_tw1", "Gulp", "Clean", "Tape", "Corvaner", true },
        { "sq_tw1", "DMG", "Clean", "Tape", "Corvaner", false },
        { "sq_tw1", "DMG", "Choke", "Tape", "Corvaner", false },
        { "sq_tw2", "DMG", "Choke", "Tape", "Corvaner", true },
        { "sq_tw5", "DMG", "Choke", "Tape", "Corvaner", true },
        { "sq_tw5", "76D", "Clean", "Tape", "Corvaner", false },
        { "sq_thr", "DMG", "Choke", "Tape", "Corvaner", true },
        { "sq_rms", "Smooth", "Clean", "Tape", "Corvaner", false },
        { "sq_om_thr", "Omnipressor", "Clean", "Tape", "Corvaner", true },
        { "sq_om_thr", "Omni", "Clean", "Tape", "Corvaner", false },
        { "sq_cla_in", "CLA-76 Blue", "Clean", "Tape", "Corvaner", true },
        { "sq_76_q", "CLA-76 Blue", "Clean", "Tape", "Corvaner", false },
        { "sq_76_q", "76D", "Clean", "Tape", "Corvaner", true },
        { "sq_amt", "76D", "Choke", "Tape", "Corvaner", true },
        { "ceq_sp_ls_hz", "Smooth", "Clean", "Tape", "Spectre", true },
        { "ceq_sp_ls_hz", "Smooth", "Clean", "Tape", "Corvaner", false },
        { "ceq_low", "Smooth", "Clean", "Tape", "Spectre", false },
        { "ceq_voice", "Smooth", "Clean", "Tape", "Corvaner", true },
        { "ceq_in", "Smooth", "Clean", "Tape", "Spectre", true },
        { "drv_tw3", "Smooth", "Clean", "Inflate", "Corvaner", true },
        { "drv_tw3", "Smooth", "Clean", "Zener THD", "Corvaner", false },
        { "drv_cal", "Smooth", "Clean", "Zener THD", "Corvaner", true },
        { "drv_cal", "Smooth", "Clean", "Decap E", "Corvaner", false },
        { "drv_tone", "Smooth", "Clean", "Decap E", "Corvaner", true },
        { "drv_tone", "Smooth", "Clean", "Tape", "Corvaner", false },
        { "drv_amt", "Smooth", "Clean", "Decap E", "Corvaner", true },
        { "tape_in", "DMG", "Choke", "Zener THD", "Spectre", true },
    };
    for (const auto& c : cases)
    {
        const std::map<juce::String, juce::String> choices {
            { "sq_type", c.sqType }, { "sq_ptype", c.punchType }, { "drv_type", c.driveType }, { "ceq_model", c.eqModel }
        };
        // The lookup uses map::at, which throws for any other id, so in these cases isRowVisible
        // may only ask for the four choice parameters given.
        const auto visible = cardgrid::isRowVisible (c.id, [&] (const char* id) { return choices.at (id); });
        EXPECT_EQ (visible, c.visible) << c.id << " with " << c.sqType << ", " << c.punchType << ", " << c.driveType
                                       << ", " << c.eqModel;
    }
}

// With every module on, the open cards overflow the height and the scroll bar takes 8 of the 1300
// pixels: the grid is laid out again for the 1292 left.
TEST_F (WorkbenchEditor, PlacesCardsInTheGridAndHidesWhatAClosedCardHolds)
{
    for (const auto& e : editor->getModules())
        if (e->prefix.isNotEmpty())
            setPlain (e->prefix + "_on", 1.0f);
    editor->layoutCards();
    ASSERT_EQ (editor->getViewport().getMaximumVisibleWidth(), 1292);
    const auto order = editor->cardOrder();
    const auto& modules = editor->getModules();
    const auto& first = *modules[(size_t) order[0]]->card;
    const auto& second = *modules[(size_t) order[1]]->card;
    const auto& fourth = *modules[(size_t) order[3]]->card;
    // The first card starts at (12, 12) and is 417 wide; the second follows after an 8-pixel gap.
    // The fourth returns to x 12, so this width holds three columns.
    EXPECT_EQ (first.getBounds().withHeight (0), juce::Rectangle<int> (12, 12, 417, 0));
    EXPECT_EQ (second.getX(), 12 + 417 + 8);
    EXPECT_EQ (fourth.getX(), 12);
    const int tallest = std::max ({ first.getHeight(), second.getHeight(), modules[(size_t) order[2]]->card->getHeight() });
    // A grid row is as tall as its tallest card, plus the 8-pixel gap.
    EXPECT_EQ (fourth.getY(), 12 + tallest + 8);
    EXPECT_EQ (editor->getContent().getWidth(), 1292);

    // Off and not peeked: a closed card that keeps only its switch.
    setPlain ("tape_on", 0.0f);
    editor->layoutCards();
    const auto& tape = entry ("TAPE");
    EXPECT_EQ (tape.card->getHeight(), 30);
    EXPECT_FALSE (tape.card->open);
    EXPECT_TRUE (tape.onToggle->isVisible());
    // On a closed card the switch stays visible, 72 pixels in from the card's right edge, 48 wide
    // and as tall as the card.
    EXPECT_EQ (tape.onToggle->getBounds(), juce::Rectangle<int> (417 - 72, 0, 48, 30));
    for (const auto& r : tape.rows)
        EXPECT_FALSE (r->label->isVisible()) << r->paramId;

    // Peeked open by hand; on a module that is on, peeking only clears the flag.
    editor->togglePeek (tape.index);
    EXPECT_TRUE (tape.peek);
    EXPECT_TRUE (tape.card->open);
    EXPECT_GT (tape.card->getHeight(), 30);
    EXPECT_TRUE (tape.rows.front()->label->isVisible());
    setPlain ("tape_on", 1.0f);
    editor->togglePeek (tape.index);
    EXPECT_FALSE (tape.peek);
    EXPECT_TRUE (tape.card->open);
    // A second toggle on a module that is on leaves peek false; it never sets the flag.
    editor->togglePeek (tape.index);
    EXPECT_FALSE (tape.peek);

    // Positions 3 and 1 come in that order whatever the module order; a moved card keeps its rows.
    setPlain ("cass_pos", 3.0f);
    setPlain ("harm_pos", 1.0f);
    setPlain ("lev_pos", 2.0f);
    editor->layoutCards();
    EXPECT_EQ (entry ("HARMONICS").card->ordinal, 1);
    EXPECT_LT (entry ("LEVELER").card->ordinal, entry ("CASSETTE").card->ordinal);
}

// A hidden row takes no cell: the rows after it move up.
TEST_F (WorkbenchEditor, RowsHiddenByTheVoiceLeaveNoGap)
{
    // The first model shows the voice combo; the second hides it, and its low-shelf row then
    // begins the first line at x 10.
    setPlain ("ceq_on", 1.0f);
    setChoice ("ceq_model", "Corvaner");
    editor->layoutCards();
    const auto* voice = row ("ceq_voice");
    const int corvanerHeight = entry ("CORVAN EQ").card->getHeight();
    ASSERT_TRUE (voice->combo->isVisible());

    setChoice ("ceq_model", "Spectre");
    editor->layoutCards();
    EXPECT_FALSE (voice->combo->isVisible());
    EXPECT_FALSE (voice->label->isVisible());
    const auto* shelf = row ("ceq_sp_ls_hz");
    ASSERT_TRUE (shelf->slider->isVisible());
    EXPECT_EQ (shelf->slider->getX(), 10);
    EXPECT_NE (entry ("CORVAN EQ").card->getHeight(), corvanerHeight);
}

TEST_F (WorkbenchEditor, TitleSwitchesTheBypassAndANarrowHeaderGivesTheStripALineOfItsOwn)
{
    auto* bypass = processor.rawValue ("global_bypass");
    ASSERT_NE (bypass, nullptr);
    EXPECT_FALSE (editor->getTitleTag().bypassed);
    editor->toggleGlobalBypass();
    // The raw bypass value crosses 0.5 on each toggle, and the title tag's flag follows it.
    EXPECT_GT (bypass->load(), 0.5f);
    EXPECT_TRUE (editor->getTitleTag().bypassed);
    editor->toggleGlobalBypass();
    EXPECT_LT (bypass->load(), 0.5f);
    EXPECT_FALSE (editor->getTitleTag().bypassed);

    const auto& strip = editor->getHeaderModule()->rows;
    // At the default 1300 width the header is 56 tall, and the viewport starts right below it.
    EXPECT_EQ (editor->getHeaderHeight(), 56);
    EXPECT_EQ (editor->getViewport().getY(), 56);
    EXPECT_EQ (strip.front()->slider->getY(), 13);

    editor->setSize (800, 600);
    // At 800 the strip moves to a line of its own: the header grows to 100, and the strip controls
    // sit 114 apart from x 16, so the fifth one, a toggle, is at 16 + 4*114.
    EXPECT_EQ (editor->getHeaderHeight(), 100);
    EXPECT_EQ (editor->getViewport().getBounds(), juce::Rectangle<int> (0, 100, 800, 500));
    EXPECT_EQ (strip.front()->slider->getBounds(), juce::Rectangle<int> (16, 63, 100, 30));
    EXPECT_EQ (strip.front()->label->getBounds(), juce::Rectangle<int> (56, 64, 60, 12));
    EXPECT_EQ (strip.back()->toggle->getBounds(), juce::Rectangle<int> (16 + 4 * 114, 63, 30, 30));
}

// The header at widths from below the narrowest the host may ask for up to the widest, each first
// limited as a host's view limits it: no control runs into another or out of the window, each shows
// its whole text, and the cards start under the header.
TEST_F (WorkbenchEditor, HeaderControlsStayWholeAndApartAtEveryWidth)
{
    const auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    const int minimum = limits->getMinimumWidth();

    // Each control's painted parts: a strip knob's value text sits under the label of its row, inside
    // the knob's bounds, so a knob counts as its disc and its text box.
    struct Part
    {
        const juce::Component* owner;
        juce::Rectangle<int> area;
    };
    // A knob is split into the disc and the text box its look-and-feel lays out, shifted into
    // editor coordinates. const_cast is needed because getSliderLayout takes a non-const Slider.
    const auto partsOf = [] (const juce::Component& control)
    {
        std::vector<Part> parts;
        if (auto* knob = dynamic_cast<const juce::Slider*> (&control))
        {
            auto& lnf = knob->getLookAndFeel();
            auto layout = lnf.getSliderLayout (const_cast<juce::Slider&> (*knob));
            parts.push_back ({ &control, layout.sliderBounds + knob->getPosition() });
            parts.push_back ({ &control, layout.textBoxBounds + knob->getPosition() });
        }
        else
        {
            parts.push_back ({ &control, control.getBounds() });
        }
        return parts;
    };

    const auto font11 = editorFont11(), font13 = editorFont13();
    // The width the name tag needs for the name, the modified mark and the word "modified" in
    // their two fonts, plus the padding between them.
    const int readableName = textWidth (font13, "Untitled") + 2 + textWidth (font13, " *") + 1 + textWidth (font11, "modified") + 8;
    const auto slotTextsFit = [&] (int width)
    {
        // These are the slot button texts to allow for, one with a value and one without.
        for (const auto* text : { "D* -24.0", "D* --" })
            if (textWidth (font11, text) > width)
                return false;
        return true;
    };

    for (const int asked : { 400, 520, 560, 600, 671, 672, 673, 684, 700, 900, 1264, 1265, 1300, 2600, 3000 })
    {
        // As the plug-in's view answers a host that asks for a size.
        const int w = juce::jlimit (minimum, limits->getMaximumWidth(), asked);
        const int h = juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), 600);
        editor->setSize (w, h);
        SCOPED_TRACE ("asked " + std::to_string (asked) + ", width " + std::to_string (w));
        const int headerHeight = editor->getHeaderHeight();
        const juce::Rectangle<int> header (0, 0, w, headerHeight);
        EXPECT_EQ (editor->getViewport().getBounds(), juce::Rectangle<int> (0, headerHeight, w, h - headerHeight));

        std::vector<Part> parts;
        for (auto* child : editor->getChildren())
            if (child->isVisible() && child != &editor->getViewport()
                && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
                for (const auto& part : partsOf (*child))
                    parts.push_back (part);
        // 13 buttons, the title and name tags, 5 strip labels, 4 strip knobs of two parts each and
        // the one strip toggle: 29 parts.
        ASSERT_EQ (parts.size(), 13u + 2u + 5u + 4u * 2u + 1u);

        for (size_t i = 0; i < parts.size(); ++i)
        {
            // Every part must lie inside the header. Only parts of the same control, a knob's disc
            // and its text box, may overlap.
            EXPECT_TRUE (header.contains (parts[i].area)) << parts[i].area.toString();
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_TRUE (parts[i].owner == parts[j].owner || ! parts[i].area.intersects (parts[j].area))
                    << parts[i].area.toString() << " and " << parts[j].area.toString();
        }

        for (const auto* button : editor->getHeaderButtons())
            EXPECT_GE (button->getWidth(), textWidth (font11, button->getButtonText())) << button->getButtonText();
        for (size_t slot = 9; slot < 13; ++slot)
            EXPECT_TRUE (slotTextsFit (editor->getHeaderButtons()[slot]->getWidth()));
        // The Init button must also be wide enough for the "Sure?" text.
        EXPECT_GE (editor->getHeaderButtons()[4]->getWidth(), textWidth (font11, "Sure?"));
        EXPECT_GE (editor->getNameTag().getWidth(), readableName);
        // No narrower than it needs to be: at the minimum the right-hand buttons keep just the slot
        // row's clearance, or the strip just reaches the right margin.
        if (w == minimum)
        {
            const auto& buttons = editor->getHeaderButtons();
            const int stripRight = editor->getHeaderModule()->rows.back()->label->getRight();
            // At the minimum width one of two limits must bind: exactly 12 pixels between button 8
            // and button 0, or the strip's last label ending 16 pixels from the right edge.
            EXPECT_TRUE (buttons[0]->getX() - buttons[8]->getRight() == 12 || stripRight == w - 16);
        }
        EXPECT_GE (editor->getTitleTag().getWidth(), DrevelEditor::TitleTag::titleWidth());
        for (const auto& control : editor->getHeaderModule()->rows)
            EXPECT_GE (control->label->getWidth(), textWidth (control->label->getFont(), control->label->getText()))
                << control->label->getText();
    }
}
} // namespace
