// The window fits the screen it is on, its title bar, borders and the window system's frame
// included: at start-up (after the framework placed the window), after a size pick and after a
// loaded state. A size the screen cannot hold is fitted to it, a pick that gets less says so,
// and a window over the screen's edge is moved back inside as little as it takes; one wider or
// taller than the screen keeps its top left corner on it. The editor sits in a real top-level
// window with its own title bar, as in the standalone app.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"
#include "support/X11Errors.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using editortest::EditorFixture;
using Area = juce::Rectangle<int>;
using Frame = juce::BorderSize<int>;

// A window system that draws a title bar of its own and thick borders around the window.
const Frame thickFrame { 24, 8, 8, 8 };

// The app's window: a document window with its own title bar, sized by its content.
struct Windowed
{
    EditorFixture f;
    // The screens the seam knows, main display first; a window is on the one holding most of it.
    std::vector<Area> screens;
    Frame frame;
    std::unique_ptr<juce::DocumentWindow> window;
    HowlgateAudioProcessorEditor* editor = nullptr;

    Windowed (std::vector<Area> screenAreas, Frame frameIn = {}, float storedScale = 1.0f, bool realDisplays = false)
        : screens (std::move (screenAreas)), frame (frameIn)
    {
        testsupport::ignoreXErrorsAsTheAppDoes();
        auto platform = f.platform();
        if (realDisplays)
        {
            const auto framework = EditorPlatform::framework();
            platform.mainDisplayUserArea = framework.mainDisplayUserArea;
            platform.displayUserAreaFor = framework.displayUserAreaFor;
        }
        else
        {
            platform.mainDisplayUserArea = [this] { return std::optional<Area> (screens.front()); };
            platform.displayUserAreaFor = [this] (Area r)
            {
                const Area* best = &screens.front();
                for (const auto& s : screens)
                    if (s.getIntersection (r).getWidth() * s.getIntersection (r).getHeight()
                        > best->getIntersection (r).getWidth() * best->getIntersection (r).getHeight())
                        best = &s;
                return std::optional<Area> (*best);
            };
        }
        platform.windowFrame = [this] (const juce::Component&) { return frame; };

        // As in the app: the editor is built (and fits itself to the main display as well as it
        // can without its window) before the window that shows it.
        f.processor().uiScale.store (storedScale);
        auto owned = std::make_unique<HowlgateAudioProcessorEditor> (f.processor(), platform);
        editor = owned.get();
        window = std::make_unique<juce::DocumentWindow> ("Tolvane Siren", juce::Colours::black,
                                                         juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true);
        window->setContentOwned (owned.release(), true);
    }

    ~Windowed()
    {
        window->clearContentComponent();
        window = nullptr;
    }

    // Where the framework's standalone window puts itself: centred on the main display's user
    // area, frame left out.
    void placeAsTheFrameworkDoes()
    {
        const auto area = screens.front();
        window->setTopLeftPosition (area.getCentreX() - window->getWidth() / 2, area.getCentreY() - window->getHeight() / 2);
    }

    Area windowOnScreen() const { return window->getScreenBounds(); }
    Area outerOnScreen() const { return frame.addedTo (windowOnScreen()); }

    Area screenOf() const
    {
        const auto w = outerOnScreen();
        for (const auto& s : screens)
            if (s.contains (w.getCentre()))
                return s;
        return screens.front();
    }

    void pickScale (int percent)
    {
        editor->scaleButton.onClick();
        f.menus.onResult (percent);
    }
};

void expectWholeOnScreen (const Windowed& w, const Area& screen)
{
    const auto placed = w.outerOnScreen();
    EXPECT_TRUE (screen.contains (placed)) << placed.toString() << " on " << screen.toString();
}
} // namespace

TEST (EditorScreenFit, WhatTheWindowAddsAroundTheEditor)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    // The figures of the table below rest on these: a border of 1 and a title bar of 26.
    Windowed w ({ Area (0, 0, 2560, 1440) });
    EXPECT_EQ (w.window->getWidth() - w.editor->getWidth(), 2);
    EXPECT_EQ (w.window->getHeight() - w.editor->getHeight(), 28);
}

TEST (EditorScreenFit, StartAndPickFitTheWindowWithItsFrameInsideTheScreen)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    constexpr int start = 0;
    const juce::Point<int> centred { -1, -1 };
    const char* const tooSmallFor100 =
        "100% does not fit this screen, nor does 75%, the smallest size: the window is at 75% with its top-left corner on the screen";
    const char* const tooSmallFor75 =
        "75%, the smallest size, does not fit this screen: the window is at 75% with its top-left corner on the screen";
    const struct
    {
        const char* what;
        std::vector<Area> screens;
        Frame frame;
        float stored;
        juce::Point<int> at; // centred: where the framework puts the window
        int pick;            // start: no pick, the start-up fit
        float scale;
        juce::Point<int> placed; // the window's top left, its frame left out
        const char* said = nullptr; // the note of a pick, when not the usual one
    } cases[] = {
        // Start-up: the framework centres the window; the fit follows once it holds the editor.
        { "start, 1024 x 600: 75 % is too wide, the left edge is shown", { Area (0, 0, 1024, 600) }, {}, 1.0f,
          centred, start, 0.75f, { 0, 133 } },
        { "start, 1024 x 600 with a frame", { Area (0, 0, 1024, 600) }, thickFrame, 1.0f, centred, start, 0.75f, { 8, 133 } },
        { "start, 1366 x 768: 90 % is 6 px too wide", { Area (0, 0, 1366, 768) }, {}, 1.0f, centred, start,
          0.75f, { 111, 217 } },
        { "start, 1920 x 1080 at 150 %: 125 % fits", { Area (0, 0, 1920, 1080) }, {}, 1.5f, centred, start, 1.25f, { 7, 271 } },
        { "start, 1920 x 1080 at 150 % with a frame: 125 % does not", { Area (0, 0, 1920, 1080) }, thickFrame, 1.5f, centred,
          start, 1.1f, { 8, 271 } },
        { "start, 1920 x 1080 at 125 % under a panel of 40: height is no limit", { Area (0, 40, 1920, 1040) }, {}, 1.25f,
          centred, start, 1.25f, { 7, 291 } },

        { "start, 1920 x 550: the title bar leaves no room for 100 %", { Area (0, 0, 1920, 550) }, {}, 1.0f, centred, start,
          0.9f, { 197, 57 } },

        // Picks, from a window where the performer left it.
        { "125 % on a screen 1906 wide: the border does not fit", { Area (0, 0, 1906, 1080) }, {}, 1.0f, { 0, 100 }, 125,
          1.1f, { 0, 100 } },
        { "125 % on 1920 x 1080", { Area (0, 0, 1920, 1080) }, {}, 1.0f, { 517, 100 }, 125, 1.25f, { 13, 100 } },
        { "125 % on 1920 x 1080 with a frame", { Area (0, 0, 1920, 1080) }, thickFrame, 1.0f, { 517, 100 }, 125, 1.1f,
          { 234, 100 } },
        { "150 % on 1920 x 1080", { Area (0, 0, 1920, 1080) }, {}, 1.0f, { 517, 100 }, 150, 1.25f, { 13, 100 } },
        { "150 % on 2560 x 1440, not right of x 517", { Area (0, 0, 2560, 1440) }, {}, 1.0f, { 517, 100 }, 150, 1.5f,
          { 272, 100 } },
        { "150 % on 2560 x 1440 with a frame", { Area (0, 0, 2560, 1440) }, thickFrame, 1.0f, { 517, 100 }, 150, 1.5f,
          { 264, 100 } },
        // 75 % is 1145 px wide with its border: not even the smallest size fits, and the note says so.
        { "100 % on 1024 x 600: the left edge is shown", { Area (0, 0, 1024, 600) }, {}, 0.75f, { 100, 50 }, 100, 0.75f,
          { 0, 50 }, tooSmallFor100 },
        { "100 % on 1024 x 600 with a frame", { Area (0, 0, 1024, 600) }, thickFrame, 0.75f, { 100, 50 }, 100, 0.75f,
          { 8, 50 }, tooSmallFor100 },
        { "150 % on 1024 x 768", { Area (0, 0, 1024, 768) }, {}, 1.0f, { 0, 0 }, 150, 0.75f, { 0, 0 },
          "150% does not fit this screen, nor does 75%, the smallest size: the window is at 75% with its top-left "
          "corner on the screen" },
        // 75 % fits 1200 px with a border of 1 but not with the thick frame.
        { "100 % on 1200 x 800", { Area (0, 0, 1200, 800) }, {}, 1.0f, { 30, 20 }, 100, 0.75f, { 30, 20 } },
        { "100 % on 1200 x 800 with a frame", { Area (0, 0, 1200, 800) }, Frame { 24, 30, 8, 30 }, 1.0f, { 30, 40 }, 100,
          0.75f, { 30, 40 }, tooSmallFor100 },
        // A pick of the smallest size itself on such a screen gets all it asked for, yet the window's
        // right side, with its close button and LEVEL, is off the screen: that is said too.
        { "75 % on 1024 x 600", { Area (0, 0, 1024, 600) }, {}, 1.0f, { 100, 50 }, 75, 0.75f, { 0, 50 }, tooSmallFor75 },
        { "75 % on 1024 x 768", { Area (0, 0, 1024, 768) }, {}, 1.0f, { 200, 300 }, 75, 0.75f, { 0, 300 }, tooSmallFor75 },
        { "75 % on 1024 x 600 with a frame, picked at 75 %", { Area (0, 0, 1024, 600) }, thickFrame, 0.75f, { 100, 50 }, 75,
          0.75f, { 8, 50 }, tooSmallFor75 },
        // 75 % with its border of 1 is 1145 x 432: the note and the fit draw the line at one pixel.
        { "75 % on 1145 x 432: it just fits, nothing is said", { Area (0, 0, 1145, 432) }, {}, 1.0f, { 0, 0 }, 75, 0.75f,
          { 0, 0 } },
        { "75 % on 1144 x 432: one pixel short", { Area (0, 0, 1144, 432) }, {}, 1.0f, { 0, 0 }, 75, 0.75f, { 0, 0 },
          tooSmallFor75 },
        { "75 % on 1145 x 431: one pixel short", { Area (0, 0, 1145, 431) }, {}, 1.0f, { 0, 0 }, 75, 0.75f, { 0, 0 },
          tooSmallFor75 },
        { "90 % near the bottom of 1366 x 768", { Area (0, 0, 1366, 768) }, {}, 0.75f, { 10, 700 }, 90, 0.75f, { 10, 434 } },
        { "110 % near the bottom of 1920 x 1080", { Area (0, 0, 1920, 1080) }, {}, 1.0f, { 10, 700 }, 110, 1.1f, { 10, 603 } },
        { "a pick that stays inside leaves the window where it is", { Area (0, 0, 2560, 1440) }, thickFrame, 1.0f, { 40, 60 },
          110, 1.1f, { 40, 60 } },
        { "the second screen holds 150 % where the main one could not", { Area (0, 0, 1920, 1080), Area (1920, 0, 2560, 1440) },
          {}, 1.0f, { 2000, 100 }, 150, 1.5f, { 2000, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Windowed w (c.screens, c.frame, c.stored);
        if (c.at == centred)
            w.placeAsTheFrameworkDoes();
        else
            w.window->setTopLeftPosition (c.at);
        w.window->setVisible (true);

        if (c.pick == start)
            w.editor->fitWindowToScreen();
        else
            w.pickScale (c.pick);

        EXPECT_FLOAT_EQ (w.f.processor().uiScale.load(), c.scale);
        EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (1524 * c.scale));
        EXPECT_EQ (w.editor->scaleButton.getButtonText(), juce::String (juce::roundToInt (c.scale * 100.0f)) + "%");
        EXPECT_EQ (w.windowOnScreen().getTopLeft().toString(), c.placed.toString());

        // A pick that got less says why; one that got what it asked for, whole on the screen, says
        // nothing.
        const bool less = c.pick != start && juce::roundToInt (c.scale * 100.0f) < c.pick;
        const auto usualNote = HowlgateAudioProcessorEditor::scaleNotFittedText (c.pick, juce::roundToInt (c.scale * 100.0f), true);
        EXPECT_EQ (w.editor->toastText, c.said != nullptr ? juce::String (c.said) : less ? usualNote : juce::String());

        // Opening the effects makes the window taller: it stays on the screen too, along each side
        // the screen can hold; along one it cannot, its top-left corner stays on the screen.
        const auto screen = w.screenOf();
        w.editor->delayPanel->expanded = true;
        w.editor->delayPanel->onExpandToggle();
        const auto outer = w.outerOnScreen();
        if (outer.getWidth() <= screen.getWidth())
        {
            EXPECT_GE (outer.getX(), screen.getX());
            EXPECT_LE (outer.getRight(), screen.getRight());
        }
        else
        {
            EXPECT_EQ (outer.getX(), screen.getX());
        }
        if (outer.getHeight() <= screen.getHeight())
        {
            EXPECT_GE (outer.getY(), screen.getY());
            EXPECT_LE (outer.getBottom(), screen.getBottom());
        }
        else
        {
            EXPECT_EQ (outer.getY(), screen.getY());
        }
    }
}

TEST (EditorScreenFit, APickThatGetsLessSaysSoOverThePanels)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    Windowed w ({ Area (0, 0, 1920, 1080) });
    w.window->setTopLeftPosition (0, 0);
    w.window->setVisible (true);
    w.pickScale (150);
    ASSERT_EQ (w.editor->toastText, "150% does not fit this screen: the window is at 125%");

    // The note is drawn over the panels where the toast goes, and is gone after its time.
    const auto box = w.editor->toastBounds().toNearestInt();
    const auto shown = w.editor->createComponentSnapshot (w.editor->getLocalBounds());
    EXPECT_TRUE (uitest::writePng (shown, uitest::testOutputDir ("gallery").getChildFile ("editor-125-scale-not-fitted.png")));
    const auto centre = shown.getPixelAt (box.getX() + 6, box.getCentreY());
    EXPECT_GT (centre.getGreen(), centre.getRed()) << "the note's dark green body";

    w.f.clockMs += HowlgateAudioProcessorEditor::toastMs + 1;
    const auto later = w.editor->createComponentSnapshot (w.editor->getLocalBounds());
    EXPECT_TRUE (w.editor->toastText.isEmpty());
    EXPECT_NE (later.getPixelAt (box.getX() + 6, box.getCentreY()), centre);
}

TEST (EditorScreenFit, ALoadedStateIsFittedWithTheFrameAndKeepsTheWholeWindowOnItsScreen)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    const struct
    {
        const char* what;
        Area screen;
        Frame frame;
        float scale;
        juce::Point<int> placed;
    } cases[] = {
        { "150 % on 2560 x 1440", Area (0, 0, 2560, 1440), {}, 1.5f, { 272, 100 } },
        { "150 % on 1920 x 1080", Area (0, 0, 1920, 1080), {}, 1.25f, { 13, 100 } },
        { "150 % on 1920 x 1080 with a frame", Area (0, 0, 1920, 1080), thickFrame, 1.1f, { 234, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Windowed w ({ c.screen }, c.frame);
        w.window->setTopLeftPosition (517, 100);
        w.window->setVisible (true);
        const auto state = testsupport::sessionEnvelope ("<HowlgateSession><Master uiScale=\"1.5\"/></HowlgateSession>");
        w.f.processor().setStateInformation (state.getData(), (int) state.getSize());
        w.editor->timerCallback();

        EXPECT_FLOAT_EQ (w.f.processor().uiScale.load(), c.scale);
        EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (1524 * c.scale));
        EXPECT_EQ (w.windowOnScreen().getTopLeft().toString(), c.placed.toString());
        // A load is no pick: it says nothing.
        EXPECT_TRUE (w.editor->toastText.isEmpty());
    }
}

TEST (EditorScreenFit, OnTheRealScreenUnderTheVirtualDisplay)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;

    // Placed so that its right half hangs over the screen's right edge once it grows.
    Windowed w ({ screen }, {}, 1.0f, true);
    w.window->setTopLeftPosition (screen.getX() + screen.getWidth() / 3, screen.getY() + 20);
    w.window->setVisible (true);
    w.pickScale (150);
    const float s = w.f.processor().uiScale.load();
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (1524 * s));
    expectWholeOnScreen (w, screen);
}
