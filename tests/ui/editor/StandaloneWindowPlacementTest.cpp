// The standalone window at start-up: the framework places it before it knows what it holds and
// without its frame; the app then fits it to the screen as a size pick does. The framework's own
// display list stands in for screens of other sizes.

#include "StandaloneAppSupport.h"
#include "ui/UiPaint.h"

#include <gtest/gtest.h>

using apptest::AppFixture;

namespace
{
// The main display's areas replaced for the object's life: the framework's window and the
// editor read them as they would a screen of that size.
class MainDisplayAs
{
public:
    explicit MainDisplayAs (juce::Rectangle<int> area)
    {
        for (auto& d : displays().displays)
            if (d.isMain)
            {
                main = &d;
                saved = d;
                d.totalArea = d.userArea = area;
            }
    }

    ~MainDisplayAs()
    {
        if (main != nullptr)
            *main = saved;
    }

    bool found() const { return main != nullptr; }

private:
    static juce::Displays& displays() { return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()); }

    juce::Displays::Display* main = nullptr;
    juce::Displays::Display saved;
};

struct StandaloneWindowPlacement : ::testing::Test, AppFixture
{
    void TearDown() override
    {
        if (session != nullptr && session->getWindow() != nullptr)
            shutdown();
    }
};
} // namespace

TEST_F (StandaloneWindowPlacement, AFirstStartShowsTheWholeWindowOrItsTopLeftOnTheScreen)
{
    if (! uitest::canCreateWindows() || juce::Desktop::getInstance().getDisplays().displays.size() != 1)
        GTEST_SKIP() << "needs a display of one screen";

    const struct
    {
        const char* what;
        juce::Rectangle<int> screen;
        float scale;
        juce::Point<int> placed;
    } cases[] = {
        { "1024 x 600: even 75 % is wider, its left edge is shown", { 0, 0, 1024, 600 }, 0.75f, { 0, 133 } },
        { "1366 x 768: 75 %, centred", { 0, 0, 1366, 768 }, 0.75f, { 111, 217 } },
        { "1920 x 550: with its title bar 100 % is too tall", { 0, 0, 1920, 550 }, 0.9f, { 197, 57 } },
        { "1920 x 1080: 100 %, centred", { 0, 0, 1920, 1080 }, 1.0f, { 197, 322 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const MainDisplayAs screen (c.screen);
        ASSERT_TRUE (screen.found());

        start();
        auto* window = session->getWindow();
        EXPECT_FLOAT_EQ (processor().uiScale.load(), c.scale);
        EXPECT_EQ (window->getPosition().toString(), c.placed.toString());
        EXPECT_EQ (window->getWidth(), juce::roundToInt (1524 * c.scale) + 2);

        shutdown();
        session = nullptr;
        settingsFile.deleteFile();
    }
}
