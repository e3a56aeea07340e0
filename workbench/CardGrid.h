#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <vector>

// The arithmetic of the workbench's card grid and the rules that decide which rows a card shows.
namespace drevelry::cardgrid
{

inline constexpr int minimumAreaWidth = 200;
inline constexpr int columnPitch = 408;
inline constexpr int maximumColumns = 8;
inline constexpr int margin = 12;
inline constexpr int gap = 8;
inline constexpr int closedHeight = 30;
inline constexpr int firstLineTop = 36;
inline constexpr int linePitch = 69;
inline constexpr int cellsPerLine = 6;
inline constexpr int gridMargin = 10;
inline constexpr int cellGap = 6;

struct Grid
{
    int columns;
    int cardWidth;
    float cellWidth;
};

// The columns and card width for a visible width, which counts as at least minimumAreaWidth.
Grid gridFor (int visibleWidth);

// A control's x and width inside its card for a column and span of cells, rounded half to even.
int cellX (int column, float cellWidth);
int cellWidthPixels (int span, float cellWidth);

// Where each visible row goes: cells wrap into lines of six; a two-cell row never splits across lines,
// and the Spectre low shelf starts a line of its own.
struct CellPlace
{
    int line, column, span;
};
struct CellPlan
{
    std::vector<CellPlace> places; // one per id given, in order
    int cells = 0;                 // cells used, the gaps left by wrapping included
};
CellPlan placeCells (const juce::StringArray& visibleIds);

// The card height for the cells it uses and whether it is open.
int cardHeight (int cells, bool open);

bool isOneOf (const juce::String& text, std::initializer_list<const char*> list);
int cellSpan (const juce::String& parameterId);
bool startsNewLine (const juce::String& parameterId);

// Whether a card shows the row of a parameter, given the current texts of the voice and model choices.
bool isRowVisible (const juce::String& parameterId, const std::function<juce::String (const char*)>& choiceText);

} // namespace drevelry::cardgrid
