// Draws the two pictures the product editor embeds: the background (3600 x 2700, three pixels per
// design unit) and the maker's logo mark (800 x 581, ink on transparency). Every control is
// placed from the editor's own geometry, so the printed art lines up with what the editor paints
// and hit-tests. Usage: generate_editor_art <output folder>

#include "editor/EditorArt.h"
#include "editor/QuorlLnf.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using juce::AffineTransform;
using juce::Colour;
using juce::Graphics;
using juce::Justification;
using juce::Path;
using juce::PathStrokeType;
using juce::Point;
using juce::Rectangle;
using namespace editorArt;

// Scale from design units to pixels. It must stay equal to the factor of 3 that drawBackground
// uses for the image size, or the art would be cropped or leave an empty margin.
constexpr float pixelsPerUnit = 3.0f;

// The appliance's box: its front face spans x 0..frontWidth and its right face u 0..depth in their
// own frames, both y (or v) 0..height; the top face joins them at y = 0.
constexpr float frontWidth = 345.0f;
constexpr float depth = 245.0f;
constexpr float boxHeight = 262.0f;

// The red dot painted beside each flavour name.
const Colour printedDotColour { 0xFFC8443A };
const Colour knobFace { 0xFFFBF9F2 };
const Colour topFaceColour { 0xFFFBF8EF };
const Colour frontFaceColour { 0xFFF6F1E3 };
const Colour sideFaceColour { 0xFFE4DCC8 };
// The dark fill used for both bread slots and the lever slot.
const Colour slotInterior { 0xFF332D28 };
constexpr float line = 3.0f;     // the appliance's outline
constexpr float fineLine = 2.5f; // controls and rules

// Curved joins and rounded end caps, so polyline ends and corners come out round rather than
// square.
PathStrokeType rounded (float thickness) { return { thickness, PathStrokeType::curved, PathStrokeType::rounded }; }

// The first point starts the subpath and each later one adds a straight edge. Closing it makes the
// stroke join back to the first point.
Path polygon (std::initializer_list<Point<float>> points)
{
    Path path;
    for (auto p = points.begin(); p != points.end(); ++p)
        p == points.begin() ? path.startNewSubPath (*p) : path.lineTo (*p);
    path.closeSubPath();
    return path;
}

// The rectangle is built in a face's own frame and then mapped by `frame`. Any rounded corners are
// therefore skewed along with the face. A corner of zero or less gives square corners.
Path rectangleIn (const AffineTransform& frame, Rectangle<float> r, float corner = 0.0f)
{
    Path path;
    if (corner > 0.0f)
        path.addRoundedRectangle (r, corner);
    else
        path.addRectangle (r);
    path.applyTransform (frame);
    return path;
}

// Fills before stroking, so the ink outline sits on top. Half of the line's width overlaps the
// fill.
void fillAndStroke (Graphics& g, const Path& path, Colour fill, float thickness)
{
    g.setColour (fill);
    g.fillPath (path);
    g.setColour (colourInk);
    g.strokePath (path, rounded (thickness));
}

// The saved state restores the transform, colour and font on return, so `frame` never leaks into
// later drawing. Passing an empty transform draws in plain design units.
void drawTextIn (Graphics& g, const AffineTransform& frame, const juce::String& text, Rectangle<float> area,
                 const juce::Font& font, Colour colour, Justification justification)
{
    Graphics::ScopedSaveState saved (g);
    g.addTransform (frame);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, false);
}

// Like polygon but left open, and stroked in whatever colour is current.
void strokePolyline (Graphics& g, std::initializer_list<Point<float>> points, float thickness)
{
    Path path;
    for (auto p = points.begin(); p != points.end(); ++p)
        p == points.begin() ? path.startNewSubPath (*p) : path.lineTo (*p);
    g.strokePath (path, rounded (thickness));
}

// A point at angle `degrees` clockwise from straight up, `radius` from the centre.
Point<float> polar (Point<float> centre, float radius, float degrees)
{
    const auto a = juce::degreesToRadians (degrees);
    // Sine gives x and negative cosine gives y because screen y grows downwards. For example, 90
    // degrees gives centre + (radius, 0), a point straight to the right.
    return centre + Point<float> (std::sin (a), -std::cos (a)) * radius;
}

// Every position is read from the editor's shared layout values or from the fixed numbers here.
// Changing either one moves the printed controls away from what the editor hit-tests.
void drawHeader (Graphics& g)
{
    // Preset bar with its step arrows; the editor writes the preset name into it.
    const auto bar = presetBarArea.toFloat().withX (116.0f).withRight ((float) presetUpArea.getRight() + 6.0f).withY (40.0f).withHeight (44.0f);
    g.setColour (colourInk);
    // A corner radius of half the height makes both ends of the pill fully round.
    g.drawRoundedRectangle (bar, bar.getHeight() / 2, fineLine);
    g.setColour (colourInk.withAlpha (0.3f));
    // A faint divider at the left edge of the arrow area, from y 49 to y 75.
    g.drawLine ((float) presetUpArea.getX(), 49.0f, (float) presetUpArea.getX(), 75.0f, 1.5f);
    g.setColour (colourInk);
    // Each arrow is a chevron 11 units wide and 5.5 tall. The up arrow is centred 1 below its
    // area's centre and the down arrow 1 above its own, which draws the pair towards each other.
    const auto arrowX = presetUpArea.toFloat().getCentreX() - 1.0f;
    const auto upY = presetUpArea.toFloat().getCentreY() + 1.0f;
    const auto downY = presetDownArea.toFloat().getCentreY() - 1.0f;
    strokePolyline (g, { { arrowX - 5.5f, upY + 2.75f }, { arrowX, upY - 2.75f }, { arrowX + 5.5f, upY + 2.75f } }, 2.4f);
    strokePolyline (g, { { arrowX - 5.5f, downY - 2.75f }, { arrowX, downY + 2.75f }, { arrowX + 5.5f, downY - 2.75f } }, 2.4f);

    // Mix knob.
    const auto knobFont = getUiFontTracked (21.0f, 1.6f);
    // The label is right-aligned in a box from x 340 to 402 and centred vertically on the knob.
    drawTextIn (g, {}, "MIX", { 340.0f, mixKnobCentre.y - 15.0f, 62.0f, 30.0f }, knobFont, colourInk,
                Justification::centredRight);
    const auto mixRadius = 19.0f;
    g.setColour (knobFace);
    g.fillEllipse (Rectangle<float> (2 * mixRadius, 2 * mixRadius).withCentre (mixKnobCentre));
    g.setColour (colourInk);
    g.drawEllipse (Rectangle<float> (2 * mixRadius, 2 * mixRadius).withCentre (mixKnobCentre), fineLine);
    // The pointer's sweep, as a faint track around the knob.
    Path sweep;
    // The radius of 23 puts the track 4 units outside the knob's 19-unit radius. Arc angles run
    // clockwise from 12 o'clock, the same convention as polar. So the track spans half the sweep
    // on each side of straight up.
    sweep.addCentredArc (mixKnobCentre.x, mixKnobCentre.y, 23.0f, 23.0f, 0.0f,
                         juce::degreesToRadians (-knobSweepDegrees / 2), juce::degreesToRadians (knobSweepDegrees / 2), true);
    g.setColour (colourInk.withAlpha (0.35f));
    g.strokePath (sweep, rounded (1.5f));
    g.setColour (colourInk);

    // Oversampling selector: the editor fills the chosen segment inside the outline.
    const auto selector = osSegmentAreas[0].getUnion (osSegmentAreas[2]).toFloat().expanded (fineLine / 2);
    g.drawRoundedRectangle (selector, selector.getHeight() / 2, fineLine);
    drawTextIn (g, {}, "OS", osSegmentAreas[0].toFloat(), knobFont, colourInk, Justification::centred);

    g.setColour (colourInk);
    // A 2-unit rule under the header, from x 28 to x 1172.
    g.fillRect (28.0f, 118.0f, 1144.0f, 2.0f);
}

void drawTitle (Graphics& g)
{
    drawTextIn (g, {}, "QUORLER", { 52.0f, 146.0f, 460.0f, 72.0f }, getUiFontSemiBold (62.0f, 17.0f), colourInk,
                Justification::centredLeft);
    drawTextIn (g, {}, "DRUM BUS TOASTER", { 56.0f, 218.0f, 400.0f, 24.0f }, getUiFontTracked (16.0f, 5.2f),
                colourInk.withAlpha (0.6f), Justification::centredLeft);
}

void drawFlavourButtons (Graphics& g)
{
    // One button per entry in flavourNames, each placed by flavourButtonArea.
    for (int i = 0; i < (int) flavourNames.size(); ++i)
    {
        // Outlined just outside the button so that the editor's amber fill meets the line's edge.
        const auto area = flavourButtonArea (i).toFloat();
        const auto outline = area.expanded (fineLine / 2);
        g.setColour (colourInk);
        g.drawRoundedRectangle (outline, outline.getHeight() / 2, fineLine);
        g.setColour (printedDotColour);
        // The dot is at a fixed x of 92.12 and 29.2 units below the button's top.
        g.fillEllipse (Rectangle<float> (13.0f, 13.0f).withCentre ({ 92.12f, area.getY() + 29.2f }));
        drawTextIn (g, {}, flavourNames[(size_t) i], { 123.0f, area.getY(), 216.0f, 58.0f },
                    getUiFontTracked (25.0f, 2.4f), colourInk, Justification::centredLeft);
    }
}

void drawGainKnob (Graphics& g, Point<float> centre, const char* label)
{
    // The body is 80 units across, a radius of 40, so the ticks start 5.5 units clear of its edge.
    const auto body = Rectangle<float> (80.0f, 80.0f).withCentre (centre);
    g.setColour (knobFace);
    g.fillEllipse (body);
    g.setColour (colourInk);
    g.drawEllipse (body, fineLine);
    // Eleven marks over the sweep, the ends and the middle (0 dB) longer.
    for (int i = 0; i <= 10; ++i)
    {
        const auto major = i == 0 || i == 5 || i == 10;
        // i = 0 gives -sweep/2, i = 5 gives 0 (straight up) and i = 10 gives +sweep/2.
        const auto angle = -knobSweepDegrees / 2 + knobSweepDegrees * (float) i / 10.0f;
        g.drawLine ({ polar (centre, 45.5f, angle), polar (centre, major ? 53.0f : 50.0f, angle) }, major ? 2.5f : 1.75f);
    }
    // The caption's y is fixed at 812 rather than taken from the knob's centre, so both knobs
    // share one caption line.
    drawTextIn (g, {}, label, { centre.x - 60.0f, 812.0f, 120.0f, 26.0f }, getUiFontTracked (19.0f, 2.4f), colourInk,
                Justification::centred);
}

void drawAppliance (Graphics& g)
{
    // front and side map face coordinates into design units. top(a, d) takes the point a along the
    // front's top edge and shifts it by the side's top edge out to depth d. The top face is
    // therefore the parallelogram spanned by those two edges.
    const auto front = [] (float x, float y) { return Point<float> (x, y).transformedBy (frontFaceTransform); };
    const auto side = [] (float u, float v) { return Point<float> (u, v).transformedBy (sideFaceTransform); };
    const auto top = [&] (float a, float d) { return front (a, 0.0f) + (side (d, 0.0f) - side (0.0f, 0.0f)); };
    // The box height scaled by the art transform's vertical factor. Adding it drops a top-face
    // point to worktop level.
    const auto down = Point<float> (0.0f, boxHeight * artTransform.mat11);

    // A soft shadow on the worktop, cast down and to the right.
    const auto shadowOffset = Point<float> (22.0f, 12.0f);
    g.setColour (colourInk.withAlpha (0.08f));
    // The top-face outline is dropped to the worktop and offset by (22, 12). Its front-left corner
    // is pulled 10 units left and its back-right corner pushed 10 units right, which widens the
    // shadow.
    g.fillPath (polygon ({ top (0, 0) + down + shadowOffset - Point<float> (10.0f, 0.0f), top (frontWidth, 0) + down + shadowOffset,
                           top (frontWidth, depth) + down + shadowOffset + Point<float> (10.0f, 0.0f),
                           top (0, depth) + down + shadowOffset }));

    // Feet.
    g.setColour (colourInk);
    // Front feet start at x 26 and x 283 (345 − 62). Each is 36 wide, so the right one ends 26
    // units from the right edge, matching the left. They start 2 units above the bottom and are
    // drawn before the faces, so the face fill covers that overlap.
    for (const auto x : { 26.0f, frontWidth - 62.0f })
        g.fillPath (rectangleIn (frontFaceTransform, { x, boxHeight - 2.0f, 36.0f, 12.0f }, 3.0f));
    // The side foot runs from u 197 to u 231, stopping 14 units short of the back edge.
    g.fillPath (rectangleIn (sideFaceTransform, { depth - 48.0f, boxHeight - 2.0f, 34.0f, 12.0f }, 3.0f));

    const auto sideFace = polygon ({ side (0, 0), side (depth, 0), side (depth, boxHeight), side (0, boxHeight) });
    const auto frontFace = polygon ({ front (0, 0), front (frontWidth, 0), front (frontWidth, boxHeight), front (0, boxHeight) });
    const auto topFace = polygon ({ top (0, 0), top (frontWidth, 0), top (frontWidth, depth), top (0, depth) });
    // Drawn side, then front, then top, so each later face covers the earlier outline where two
    // faces meet.
    fillAndStroke (g, sideFace, sideFaceColour, line);
    fillAndStroke (g, frontFace, frontFaceColour, line);
    fillAndStroke (g, topFace, topFaceColour, line);

    // A trim line around the front and side, just under the top.
    g.setColour (colourInk.withAlpha (0.3f));
    // Both segments sit 30 units down. They meet at the shared corner and stop 14 units short of
    // each face's outer edge.
    strokePolyline (g, { front (14, 30), front (frontWidth, 30) }, 2.0f);
    strokePolyline (g, { side (0, 30), side (depth - 14, 30) }, 2.0f);

    // Bread slots: dark openings the editor lights from inside.
    for (const auto isFront : { false, true })
        fillAndStroke (g, makeSlotPath (isFront), slotInterior, line);

    // The maker's plate and the two buttons on the front.
    drawTextIn (g, frontFaceTransform, "QUORLER", { 196.0f, 66.0f, 130.0f, 24.0f }, getUiFontSemiBold (17.0f, 5.0f),
                colourInk.withAlpha (0.75f), Justification::centred);
    for (const auto& circle : { bypassButtonCircle, extraButtonCircle })
    {
        const auto button = frontButtonPath (circle);
        g.setColour (knobFace);
        g.fillPath (button);
        g.setColour (colourInk);
        g.strokePath (button, PathStrokeType (line));
    }
    // Uses the size and y of extraCaptionArea, recentred on the bypass button's x, so this caption
    // lines up with that area.
    drawTextIn (g, frontFaceTransform, "BYPASS", extraCaptionArea.withCentre ({ bypassButtonCircle.getCentreX(), extraCaptionArea.getCentreY() }),
                getUiFontTracked (19.0f, 1.4f), colourInk, Justification::centred);

    // The lever slot and its scale on the right face.
    fillAndStroke (g, rectangleIn (sideFaceTransform, leverSlot, leverSlot.getWidth() / 2), slotInterior, fineLine);
    g.setColour (colourInk);
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven ticks spread evenly from leverTopV over leverTravel. Ticks 0, 5 and 10 are major
        // and run 16 units from u 118 instead of 10.
        const auto v = leverTopV + leverTravel * (float) i / 10.0f;
        const auto major = i % 5 == 0;
        strokePolyline (g, { side (118.0f, v), side (major ? 134.0f : 128.0f, v) }, major ? 2.5f : 1.75f);
    }
    const auto scaleFont = getUiFontTracked (15.0f, 2.0f);
    const std::array<std::pair<const char*, Colour>, 3> marks { { { "RAW", colourInk }, { "QUORLED", colourInk }, { "BURNT", colourAmber.darker (0.25f) } } };
    for (size_t i = 0; i < marks.size(); ++i)
    {
        // i / 2 places the three labels at the top, middle and bottom of the travel, level with
        // the major ticks.
        const auto v = leverTopV + leverTravel * (float) i / 2.0f;
        drawTextIn (g, sideFaceTransform, marks[i].first, { 146.0f, v - 11.0f, 96.0f, 22.0f }, scaleFont, marks[i].second,
                    Justification::centredLeft);
    }
}

juce::Image drawBackground()
{
    // An RGB image has no alpha, so fillAll's cream becomes the whole background. Later calls
    // paint over earlier ones, and the appliance comes last.
    juce::Image image (juce::Image::RGB, designWidth * 3, designHeight * 3, true);
    Graphics g (image);
    g.addTransform (AffineTransform::scale (pixelsPerUnit));
    g.fillAll (colourCream);
    drawHeader (g);
    drawTitle (g);
    drawFlavourButtons (g);
    drawGainKnob (g, inputKnobCentre, "INPUT");
    drawGainKnob (g, outputKnobCentre, "OUTPUT");
    drawAppliance (g);
    return image;
}

// The maker's mark: an N in a ring and a weather vane's arrow, in the logo hotspot's proportions.
juce::Image drawLogo()
{
    // An ARGB image cleared to transparent, so only the ink shows. The scale maps the hotspot's
    // width onto the image's 800 pixels.
    juce::Image image (juce::Image::ARGB, 800, 581, true);
    Graphics g (image);
    g.addTransform (AffineTransform::scale (800.0f / logoHotspot.getWidth()));
    g.setColour (colourInk);
    // The ring's radius is 15.5 around (17.6, 18). The letter is 11 wide and spans y 11.5 to 24.5,
    // centred on the ring.
    const Point<float> centre (17.6f, 18.0f);
    g.drawEllipse (Rectangle<float> (31.0f, 31.0f).withCentre (centre), 2.6f);
    Path letter;
    letter.startNewSubPath (centre.x - 5.5f, 24.5f);
    letter.lineTo (centre.x - 5.5f, 11.5f);
    letter.lineTo (centre.x + 5.5f, 24.5f);
    letter.lineTo (centre.x + 5.5f, 11.5f);
    g.strokePath (letter, rounded (2.8f));
    // The shaft starts 16.5 right of the centre (x 34.1), just past the ring's right edge at 33.1,
    // and runs to x 44.
    g.drawLine (centre.x + 16.5f, 18.0f, 44.0f, 18.0f, 2.6f);
    Path head;
    // The tip is at x 48.8 and the base at x 42. The base overlaps the shaft's end at 44, so no
    // gap shows.
    head.addTriangle (48.8f, 18.0f, 42.0f, 13.2f, 42.0f, 22.8f);
    // Stroking before filling rounds the triangle's corners.
    g.strokePath (head, rounded (1.2f));
    g.fillPath (head);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first to
    // avoid writing after stale bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument is needed, the output folder. Anything else exits with 2.
    if (argc != 2)
    {
        std::cerr << "usage: generate_editor_art <output folder>\n";
        return 2;
    }
    // Initialises JUCE's GUI support for the duration of main, before any Image, Graphics or font
    // is created.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory. An absolute one is used as it
    // stands.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The result is not checked here. If the folder cannot be made, writePng fails to open the
    // file and the program exits with 1.
    folder.createDirectory();
    // The background is written first. Because `||` short-circuits, a failure there skips the
    // logo.
    if (! writePng (drawBackground(), folder.getChildFile ("background.png"))
        || ! writePng (drawLogo(), folder.getChildFile ("logo.png")))
    {
        std::cerr << "could not write into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
