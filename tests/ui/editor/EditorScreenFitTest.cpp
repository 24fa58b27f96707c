// A change of the interface size keeps the whole window on the screen it is on: a size the
// screen cannot hold is fitted to it, and a window that grew over the screen's edge is moved
// back inside. The editor sits in a real top-level window, as in the standalone app.

#include "EditorTestSupport.h"
#include "support/SessionBlocks.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using editortest::EditorFixture;
using Area = juce::Rectangle<int>;

// The app's window: a document window with the system's title bar, sized by its content.
struct Windowed
{
    EditorFixture f;
    // The screens the seam knows, main display first; a window is on the one holding most of it.
    std::vector<Area> screens;
    std::unique_ptr<juce::DocumentWindow> window;
    HowlgateAudioProcessorEditor* editor = nullptr;

    Windowed (std::vector<Area> screenAreas, juce::Point<int> at, bool realDisplays = false)
        : screens (std::move (screenAreas))
    {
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

        auto owned = std::make_unique<HowlgateAudioProcessorEditor> (f.processor(), platform);
        editor = owned.get();
        window = std::make_unique<juce::DocumentWindow> ("Tolvane Siren", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (owned.release(), true);
        window->setTopLeftPosition (at);
        window->setVisible (true);
    }

    ~Windowed()
    {
        window->clearContentComponent();
        window = nullptr;
    }

    Area windowOnScreen() const { return window->getScreenBounds(); }

    Area screenOf() const
    {
        const auto w = windowOnScreen();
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
    const auto placed = w.windowOnScreen();
    EXPECT_TRUE (screen.contains (placed)) << placed.toString() << " on " << screen.toString();
    EXPECT_EQ (placed.getWidth(), w.editor->getWidth());
}
} // namespace

TEST (EditorScreenFit, AScalePickKeepsTheWholeWindowOnItsScreen)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    const struct
    {
        const char* what;
        std::vector<Area> screens;
        juce::Point<int> at;
        int pick;
        float scale;
    } cases[] = {
        { "150 % fits a 2560 x 1440 screen, but not right of x 517", { Area (0, 0, 2560, 1440) }, { 517, 100 }, 150, 1.5f },
        { "150 % on a 1920 x 1080 screen is fitted to 110 %", { Area (0, 0, 1920, 1080) }, { 517, 100 }, 150, 1.1f },
        { "110 % near the bottom of a 1920 x 1080 screen", { Area (0, 0, 1920, 1080) }, { 10, 700 }, 110, 1.1f },
        { "the second screen holds 150 % where the main one could not",
          { Area (0, 0, 1920, 1080), Area (1920, 0, 2560, 1440) }, { 2000, 100 }, 150, 1.5f },
        { "a pick that stays inside leaves the window where it is", { Area (0, 0, 2560, 1440) }, { 40, 60 }, 110, 1.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Windowed w (c.screens, c.at);
        ASSERT_EQ (w.windowOnScreen().getTopLeft(), c.at);
        const auto screen = w.screenOf();

        w.pickScale (c.pick);
        EXPECT_FLOAT_EQ (w.f.processor().uiScale.load(), c.scale);
        EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (1524 * c.scale));
        EXPECT_EQ (w.editor->scaleButton.getButtonText(), juce::String (juce::roundToInt (c.scale * 100.0f)) + "%");
        expectWholeOnScreen (w, screen);
        if (screen.contains (Area (c.at.x, c.at.y, w.editor->getWidth(), w.editor->getHeight())))
        {
            EXPECT_EQ (w.windowOnScreen().getTopLeft(), c.at) << "moved without need";
        }

        // Opening the effects makes the window taller: it stays on the screen too.
        w.editor->delayPanel->expanded = true;
        w.editor->delayPanel->onExpandToggle();
        expectWholeOnScreen (w, screen);
    }
}

TEST (EditorScreenFit, ALoadedStateKeepsTheWholeWindowOnItsScreen)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    Windowed w ({ Area (0, 0, 2560, 1440) }, { 517, 100 });
    const auto state = testsupport::sessionEnvelope ("<HowlgateSession><Master uiScale=\"1.5\"/></HowlgateSession>");
    w.f.processor().setStateInformation (state.getData(), (int) state.getSize());
    w.editor->timerCallback();

    EXPECT_EQ (w.editor->getWidth(), 2286);
    expectWholeOnScreen (w, Area (0, 0, 2560, 1440));
}

TEST (EditorScreenFit, OnTheRealScreenUnderTheVirtualDisplay)
{
    if (! uitest::canCreateWindows())
        GTEST_SKIP() << "needs a display";

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto screen = display->userArea;

    // Placed so that its right half hangs over the screen's right edge once it grows.
    Windowed w ({ screen }, { screen.getX() + screen.getWidth() / 3, screen.getY() + 20 }, true);
    w.pickScale (150);
    const float s = w.f.processor().uiScale.load();
    EXPECT_LE (juce::roundToInt (1524 * s), screen.getWidth() - 16);
    EXPECT_EQ (w.editor->getWidth(), juce::roundToInt (1524 * s));
    expectWholeOnScreen (w, screen);
}
