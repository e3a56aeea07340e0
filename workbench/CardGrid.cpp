/*
 * Turns a visible width into card columns and widths, packs a card's visible parameter rows into
 * lines of six cells, sizes a card from the cells it used, and decides from the current voice and
 * model choice texts which rows are shown. A layout pass calls gridFor once; then, for each card,
 * it filters rows with isRowVisible, passes the survivors to placeCells and turns the plan into
 * pixels with cellX, cellWidthPixels and cardHeight.
 */
#include "workbench/CardGrid.h"

#include <algorithm>
#include <cmath>

namespace drevelry::cardgrid
{

// Columns are as many 408-pixel pitches as fit after the two outer gaps, clamped to 1..8, and the
// cards share what is left. For 1300 pixels: (1300-16)/408 gives 3 columns, (1300-24-16)/3 gives
// 420-pixel cards, and (420-50)/6, about 61.67, is the cell width. Any width under 200 counts as
// 200, which gives one 176-pixel card.
Grid gridFor (int visibleWidth)
{
    const int w = std::max (visibleWidth, minimumAreaWidth);
    const int columns = std::clamp ((w - 2 * gap) / columnPitch, 1, maximumColumns);
    const int cardWidth = (w - gap * columns - 2 * gap) / columns;
    return { columns, cardWidth, (float) (cardWidth - 50) / (float) cellsPerLine };
}

// std::nearbyint rounds ties to even in the default rounding mode, so a column boundary that falls on
// a half pixel lands on the same side whatever the column.
int cellX (int column, float cellWidth)
{
    // Example with a 61.67 cell: column 2 starts at 10 + round(2 * 67.67) = 10 + 135 = 145.
    return gridMargin + (int) std::nearbyint ((float) column * (cellWidth + (float) cellGap));
}

int cellWidthPixels (int span, float cellWidth)
{
    // A two-cell control also spans the gap between its cells: with a 61.67 cell, one cell is 62
    // pixels and two are round(123.33 + 6) = 129.
    return (int) std::nearbyint ((float) span * cellWidth + (span == 2 ? (float) cellGap : 0.0f));
}

CellPlan placeCells (const juce::StringArray& visibleIds)
{
    CellPlan plan;
    int cell = 0;
    for (const auto& id : visibleIds)
    {
        const int span = cellSpan (id);
        const int lineStart = (cell / cellsPerLine) * cellsPerLine;
        if (cell - lineStart + span > cellsPerLine || (startsNewLine (id) && cell != lineStart))
            cell = lineStart + cellsPerLine;
        plan.places.push_back ({ cell / cellsPerLine, cell % cellsPerLine, span });
        cell += span;
    }
    plan.cells = cell;
    return plan;
}

int cardHeight (int cells, bool open)
{
    if (! open || cells <= 0)
        return closedHeight;
    // Lines round up: 8 cells take 2 lines, 2 * 69 + 36 = 174 pixels. A closed card, or an open
    // one with no visible rows, stays at the 30-pixel header height.
    return ((cells + cellsPerLine - 1) / cellsPerLine) * linePitch + firstLineTop;
}

bool isOneOf (const juce::String& text, std::initializer_list<const char*> list)
{
    // An empty list matches nothing and gives false.
    return std::any_of (list.begin(), list.end(), [&] (const char* item) { return text == item; });
}

int cellSpan (const juce::String& parameterId)
{
    return parameterId == "sq_type" || parameterId == "drv_type" ? 2 : 1;
}

bool startsNewLine (const juce::String& parameterId)
{
    return parameterId == "ceq_sp_ls_hz" || parameterId == "ceq_sp_ls_q";
}

namespace
{
// The two punch rows exclude each other by punch type. Every twist row shows for the listed types;
// for any other type only the second and fifth show, and only under Choke. Ids that match no rule,
// the type selectors among them, stay visible.
bool isSqueezeRowVisible (const juce::String& id, const juce::String& type, const juce::String& punchType)
{
    const bool choke = punchType == "Choke";
    if (id == "sq_punch")
        return ! choke;
    if (id == "sq_punch2")
        return choke;
    if (id.startsWith ("sq_tw"))
    {
        if (isOneOf (type, { "Smooth", "Pump", "FET 76", "Devil", "Spectra", "Omni", "Gulp" }))
            return true;
        return choke && (id == "sq_tw2" || id == "sq_tw5");
    }
    if (id.startsWith ("sq_om_"))
        return type == "Omnipressor";
    if (id.startsWith ("sq_cla_"))
        return type == "CLA-76 Blue";
    if (id.startsWith ("sq_76_"))
        return type == "76D";
    if (isOneOf (id, { "sq_thr", "sq_ratio", "sq_atk", "sq_rel", "sq_knee", "sq_schpf", "sq_rms" }))
        return type == "DMG";
    return true;
}

bool isCorvanEqRowVisible (const juce::String& id, const juce::String& model)
{
    if (id.startsWith ("ceq_sp_"))
        return model == "Spectre";
    if (isOneOf (id, { "ceq_voice", "ceq_low", "ceq_mid", "ceq_high" }))
        return model != "Spectre";
    return true;
}

bool isDriveRowVisible (const juce::String& id, const juce::String& type)
{
    if (id.startsWith ("drv_tw"))
        return isOneOf (type, { "Tape", "2-Inch", "30 IPS", "Transistor", "Transformer", "Iron", "V72", "Ratty",
                                "Grumpy", "Inflate" });
    if (id == "drv_cal")
        return type == "Zener THD";
    if (id == "drv_tone")
        return type == "Decap E";
    return true;
}
} // namespace

// choiceText is asked only for the choices of the family the id belongs to; an id outside the
// three families is always shown.
bool isRowVisible (const juce::String& parameterId, const std::function<juce::String (const char*)>& choiceText)
{
    if (parameterId.startsWith ("sq_"))
        return isSqueezeRowVisible (parameterId, choiceText ("sq_type"), choiceText ("sq_ptype"));
    if (parameterId.startsWith ("ceq_"))
        return isCorvanEqRowVisible (parameterId, choiceText ("ceq_model"));
    if (parameterId.startsWith ("drv_"))
        return isDriveRowVisible (parameterId, choiceText ("drv_type"));
    return true;
}

} // namespace drevelry::cardgrid
