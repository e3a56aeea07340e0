#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "host/HostedPlugin.h"

#include <set>
#include <windows.h>

// Each plug-in's editor opened through VST 3 in a window of the host's, as a Windows DAW shows it,
// and a picture of what the window then shows saved beside the test for a person to look at.
namespace
{
using namespace quorler::test;

constexpr double rate = 48000.0;
constexpr int block = 512;
const Layout stereo { "stereo_to_stereo", 2, 2 };

struct EditorCase
{
    const char* name;
    const char* module;
};

const EditorCase editorCases[] {
    { "Quorler", QUORLER_VST3_PATH },
    { "Drevelry", DREVELRY_VST3_PATH },
};

// What the window shows in an area of its own coordinates, the plug-in's child window included:
// copied from the window's device context, not painted again by the host.
juce::Image grabWindowArea (HWND window, juce::Rectangle<int> area)
{
    juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    auto* source = GetDC (window);
    auto* memory = CreateCompatibleDC (source);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), source, area.getX(), area.getY(), SRCCOPY))
        {
            GdiFlush();
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            const auto* rows = static_cast<const uint32_t*> (bits);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.setPixelColour (x, y, juce::Colour (rows[(size_t) (y * area.getWidth() + x)] | 0xff000000u));
        }
        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }
    DeleteDC (memory);
    ReleaseDC (window, source);
    return picture;
}

int distinctColours (const juce::Image& picture)
{
    std::set<uint32_t> colours;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            colours.insert (picture.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

class HostedEditor : public ::testing::TestWithParam<EditorCase>
{
};

TEST_P (HostedEditor, ShowsAPaintedPictureInTheHostsWindow)
{
    HostedPlugin host (GetParam().module, stereo, rate, block);
    ASSERT_TRUE (host.loaded()) << GetParam().module;
    host.prepare (rate, block);
    auto* editor = host.instance->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);

    juce::Image picture;
    {
        juce::DocumentWindow window (GetParam().name, juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentOwned (editor, true);
        window.setVisible (true);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        ASSERT_GT (editor->getWidth(), 100);
        ASSERT_GT (editor->getHeight(), 100);
        picture = grabWindowArea ((HWND) peer->getNativeHandle(), window.getLocalArea (editor, editor->getLocalBounds()));
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    const auto file = juce::File (QUORLER_PICTURE_DIR).getChildFile (juce::String (GetParam().name) + "-editor-windows.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    // A window left unpainted shows one colour, or the few of the host's frame.
    EXPECT_GT (distinctColours (picture), 64) << file.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Plugins, HostedEditor, ::testing::ValuesIn (editorCases),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
