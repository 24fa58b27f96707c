// The echo and reverb panels as the running app drives them: the processor renders in 512-sample
// blocks while the panels' 66 ms ticks and their meters' 60 Hz ticks run on one clock, and each
// panel sits in a window that paints only the areas it is asked to. What is checked is that
// window's picture: after anything changes the engine, the next tick makes the screen show it.

#include "DelayPanelFixture.h"
#include "RepaintWatch.h"
#include "ReverbTestSupport.h"
#include "support/HostHarness.h"
#include "ui/UiPaint.h"
#include "ui/siren/MiniDelayControls.h"

#include <cmath>
#include <functional>
#include <memory>

namespace
{
constexpr double panelTickSeconds = 0.066;
constexpr double meterTickSeconds = 1.0 / 60.0;
// Below -48 dB a meter has nothing left to show.
constexpr float meterFloor = 0.004f;

enum class Which { echo, reverb };

const char* nameOf (Which w) { return w == Which::echo ? "echo" : "reverb"; }

// One effect panel wired to the processor as the editor wires it, its timers stopped so that
// the shared clock drives them, in a window of its own.
struct WatchedPanel
{
    WatchedPanel (Which w, HowlgateAudioProcessor& p, double& clockMs, bool expanded)
        : which (w)
    {
        if (w == Which::echo)
        {
            auto echo = std::make_unique<DelayPanel> (p.delay, p.bpmSync);
            echo->getMeterLevel = [&p] { return p.delay.meterLevel.load(); };
            echo->expanded = expanded;
            echo->setBounds (0, 0, 750, expanded ? 170 : 40);
            echo->stopTimer();
            meter = &echo->meter;
            component = std::move (echo);
        }
        else
        {
            auto reverb = std::make_unique<ReverbPanel> (p.reverb);
            reverb->getMeterLevel = [&p] { return p.reverb.meterLevel.load(); };
            reverb->expanded = expanded;
            reverb->setBounds (0, 0, 754, expanded ? 170 : 40);
            reverb->stopTimer();
            meter = &reverb->meter;
            component = std::move (reverb);
        }
        component->resized();
        meter->stopTimer();
        meter->clockMs = [&clockMs] { return clockMs; };
        window = std::make_unique<uitest::RepaintWatch> (*component);
    }

    DelayPanel& echo() { return *dynamic_cast<DelayPanel*> (component.get()); }
    ReverbPanel& reverb() { return *dynamic_cast<ReverbPanel*> (component.get()); }

    void panelTick()
    {
        if (which == Which::echo)
            echo().timerCallback();
        else
            reverb().timerCallback();
    }

    juce::Rectangle<int> meterArea() const { return meter->getBounds(); }

    // Lit meter segments (peak markers included) that the screen shows, counted at the middle of
    // each segment of both bars. Lit ones stay brighter than this even when the panel is dimmed.
    int litSegmentsOnScreen() const
    {
        const auto picture = window->screenOver (*meter);
        const auto geo = VUMeter::geometryFor (meter->getWidth(), meter->getHeight(), meter->segmentPitch);
        if (! geo)
            return 0;
        int lit = 0;
        for (float barX : { 2.0f, geo->iw + 2.0f - geo->barW })
            for (int i = 0; i < geo->segments; ++i)
            {
                const auto c = VUMeter::segmentRect (*geo, barX, i).getCentre().toInt();
                const auto px = picture.getPixelAt (c.x, c.y);
                lit += juce::jmax (px.getRed(), px.getGreen(), px.getBlue()) > 0x30 ? 1 : 0;
            }
        return lit;
    }

    Which which;
    std::unique_ptr<juce::Component> component;
    VUMeter* meter = nullptr;
    std::unique_ptr<uitest::RepaintWatch> window;
    // What the last panel tick asked to have drawn, and how many areas any tick asked for so far.
    juce::RectangleList<int> lastTickAsked;
    int areasAsked = 0;
};

// The processor and both panels on one clock.
class RunningEffects : public ::testing::Test
{
public:
    void build (bool expanded)
    {
        echo.reset();
        reverb.reset();
        echo = std::make_unique<WatchedPanel> (Which::echo, host.processor(), clockMs, expanded);
        reverb = std::make_unique<WatchedPanel> (Which::reverb, host.processor(), clockMs, expanded);
    }

    WatchedPanel& panel (Which w) { return w == Which::echo ? *echo : *reverb; }

    // Runs the clock for the given time. After every tick that asked a panel for nothing, the
    // screen must still show what that panel draws: a tick may skip a repaint only when nothing
    // that the drawing reads has changed. `afterTick` sees the time and the panels after each
    // panel tick.
    void run (double seconds, const std::function<void (double)>& afterTick = {})
    {
        const double end = now + seconds;
        while (now < end)
        {
            const double next = std::min ({ nextBlock, nextPanelTick, nextMeterTick });
            now = next;
            clockMs = 100000.0 + now * 1000.0;

            if (now >= nextBlock)
            {
                host.renderBlock();
                nextBlock += host.blockSize() / host.sampleRate();
            }
            if (now >= nextMeterTick)
            {
                for (auto* p : { echo.get(), reverb.get() })
                {
                    p->meter->timerCallback();
                    const auto asked = p->window->paintRequested();
                    p->areasAsked += asked.getNumRectangles();
                    if (asked.isEmpty())
                    {
                        ASSERT_TRUE (p->window->screenIsFresh (p->meterArea()))
                            << nameOf (p->which) << " meter stale at " << now << " s";
                    }
                }
                nextMeterTick += meterTickSeconds;
            }
            if (now >= nextPanelTick)
            {
                for (auto* p : { echo.get(), reverb.get() })
                {
                    p->panelTick();
                    p->lastTickAsked = p->window->paintRequested();
                    p->areasAsked += p->lastTickAsked.getNumRectangles();
                    if (wholePanelsChecked && p->lastTickAsked.isEmpty())
                    {
                        ASSERT_TRUE (p->window->screenIsFresh (p->component->getLocalBounds()))
                            << nameOf (p->which) << " panel stale at " << now << " s";
                    }
                }
                if (afterTick)
                    afterTick (now);
                nextPanelTick += panelTickSeconds;
            }
        }
    }

    float effectLevel (Which w)
    {
        auto& p = host.processor();
        return w == Which::echo ? p.delay.meterLevel.load() : p.reverb.meterLevel.load();
    }

    // Painting both whole panels after every quiet tick is the slow part; a test about the meters
    // alone checks their areas only.
    bool wholePanelsChecked = true;

    juce::SharedResourcePointer<DeckhallSharedLnf> lnf;
    testsupport::HostHarness host;
    double clockMs = 100000.0;
    double now = 0.0, nextBlock = 0.0, nextPanelTick = 0.0, nextMeterTick = 0.005;
    std::unique_ptr<WatchedPanel> echo, reverb;
};
} // namespace

//==============================================================================
// The OUTPUT meters of the expanded panels, dark on screen within a second of silence, whether
// the sound dies away or the performer switches the effect off (the engine then stops updating
// its meter field, so the panel must stop reading it).
TEST_F (RunningEffects, MetersAreDarkWithinASecondOfSilence)
{
    struct Row { Which which; bool switchOff; };
    const Row rows[] = { { Which::echo, false }, { Which::echo, true }, { Which::reverb, false }, { Which::reverb, true } };
    const auto gallery = uitest::testOutputDir ("gallery");
    wholePanelsChecked = false;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (nameOf (row.which)) + (row.switchOff ? " switched off" : " dying away"));
        host.processor().delay.enabled = true;
        host.processor().reverb.enabled = true;
        build (true);
        auto& p = panel (row.which);

        host.processor().synth.setActive (true);
        run (1.0);
        ASSERT_GT (p.litSegmentsOnScreen(), 4) << "the meter shows the sound";

        const double silenceFrom = now;
        double lastLoud = now, darkSince = -1.0;
        if (row.switchOff)
            reverbtest::clickToggle (row.which == Which::echo ? p.echo().onButton : p.reverb().onButton);
        else
            host.processor().synth.setActive (false);

        run (4.0, [&] (double t)
        {
            // Switched off, the effect is silent at once, whatever its meter field still holds.
            if (! row.switchOff && effectLevel (row.which) >= meterFloor)
                lastLoud = t;
            const bool dark = p.litSegmentsOnScreen() == 0;
            if (dark && darkSince < 0.0)
                darkSince = t;
            if (! dark)
                darkSince = -1.0;
        });

        ASSERT_GE (darkSince, 0.0) << "the screen still shows a lit segment";
        const double silentAt = row.switchOff ? silenceFrom : lastLoud;
        EXPECT_LE (darkSince - silentAt, 1.0);
        if (! row.switchOff)
        {
            EXPECT_GT (lastLoud, silenceFrom) << "the tail outlived the voice";
            EXPECT_TRUE (uitest::writePng (p.window->screen(),
                                           gallery.getChildFile (juce::String (nameOf (row.which)) + "_meter_after_silence.png")));
        }
    }
}

// The compact strip goes dark with the sound (or when the performer switches the effect off),
// then the idle panels ask for nothing at all; while the sound lasts, the ticks ask for the
// pulsing strip and not for the whole panel.
TEST_F (RunningEffects, CompactStripsRepaintOnlyTheStripAndNothingWhenIdle)
{
    for (bool switchOff : { false, true })
    {
        SCOPED_TRACE (switchOff ? "switched off" : "dying away");
        host.processor().delay.enabled = true;
        host.processor().reverb.enabled = true;
        build (false);
        host.processor().synth.setActive (true);
        run (0.5);

        int wholePanels = 0, strips = 0;
        run (1.0, [&] (double)
        {
            for (auto* p : { echo.get(), reverb.get() })
            {
                const auto strip = qxt::StripRepaintGate::levelStripArea (p->component->getWidth(), p->component->getHeight());
                for (const auto& r : p->lastTickAsked)
                {
                    if (r == p->component->getLocalBounds())
                        ++wholePanels;
                    else if (r == strip)
                        ++strips;
                }
            }
        });
        EXPECT_EQ (wholePanels, 0);
        EXPECT_GE (strips, 2 * 14) << "both strips pulse on every tick";

        if (switchOff)
        {
            reverbtest::clickToggle (echo->echo().onButton);
            reverbtest::clickToggle (reverb->reverb().onButton);
        }
        host.processor().synth.setActive (false);
        run (4.0);
        EXPECT_EQ (DelayPanel::litSegments (echo->echo().outputLevel()), 0);
        EXPECT_EQ (ReverbPanel::litSegments (reverb->reverb().outputLevel()), 0);
        for (auto* p : { echo.get(), reverb.get() })
            EXPECT_TRUE (p->window->screenIsFresh (p->component->getLocalBounds()));

        const int askedBefore = echo->areasAsked + reverb->areasAsked;
        run (3.0);
        EXPECT_EQ (echo->areasAsked + reverb->areasAsked - askedBefore, 0) << "idle panels ask for no repaint";
    }
}

//==============================================================================
// Something other than the performer's own move changes the engine; the next tick makes the
// screen show the value that sounds.
TEST_F (RunningEffects, ControlsShowTheEngineByTheNextTick)
{
    auto& proc = host.processor();
    std::unique_ptr<MiniDelayControls> strip;

    struct Row
    {
        const char* what;
        Which which;
        bool expanded;
        std::function<void (RunningEffects&)> before, change, check;
    };

    // SPIN's engine writes as the siren panel makes them: the compact echo strip switches the echo
    // on, the feedback goes to 1.1; on release it glides back to what it was when pressed.
    const auto spinPress = [&strip] (RunningEffects& t)
    {
        auto& d = t.host.processor().delay;
        strip = std::make_unique<MiniDelayControls> (d, "DELAY");
        strip->stopTimer();
        strip->enableButton.setToggleState (true, juce::sendNotificationSync);
        d.setFeedback (1.1f);
    };

    const Row rows[] = {
        { "echo INIT: bands", Which::echo, true,
          [] (RunningEffects& t)
          {
              reverbtest::clickToggle (t.echo->echo().lowButton);
              reverbtest::clickToggle (t.echo->echo().midButton);
          },
          [] (RunningEffects& t) { t.echo->echo().handlePresetMenuResult (DelayPanel::itemInit, {}); },
          [] (RunningEffects& t)
          {
              auto& e = t.echo->echo();
              EXPECT_FALSE (e.lowButton.getToggleState());
              EXPECT_TRUE (e.midButton.getToggleState());
              EXPECT_TRUE (e.highButton.getToggleState());
          } },
        { "reverb INIT: bands", Which::reverb, true,
          [] (RunningEffects& t)
          {
              reverbtest::clickToggle (t.reverb->reverb().lowButton);
              reverbtest::clickToggle (t.reverb->reverb().highButton);
          },
          [] (RunningEffects& t) { t.reverb->reverb().handlePresetMenuResult (ReverbPanel::menuInit, {}); },
          [] (RunningEffects& t)
          {
              auto& r = t.reverb->reverb();
              EXPECT_FALSE (r.lowButton.getToggleState());
              EXPECT_TRUE (r.midButton.getToggleState());
              EXPECT_TRUE (r.highButton.getToggleState());
          } },
        { "SPIN pressed with the echo off", Which::echo, true,
          [] (RunningEffects& t)
          {
              reverbtest::turn (*t.echo->echo().feedbackKnob, 0.67);
              reverbtest::clickToggle (t.echo->echo().onButton);
              ASSERT_FLOAT_EQ (t.echo->echo().getAlpha(), 0.4f);
          },
          spinPress,
          [] (RunningEffects& t)
          {
              auto& e = t.echo->echo();
              EXPECT_EQ (e.feedbackKnob->valueLabel.getText(), "110%");
              EXPECT_TRUE (e.onButton.getToggleState());
              EXPECT_FLOAT_EQ (e.getAlpha(), 1.0f);
          } },
        { "SPIN released", Which::echo, true,
          [spinPress] (RunningEffects& t)
          {
              reverbtest::turn (*t.echo->echo().feedbackKnob, 0.67);
              spinPress (t);
              t.run (0.2);
          },
          [] (RunningEffects& t)
          {
              auto& d = t.host.processor().delay;
              d.feedbackRamp.store (1.6f);
              d.feedback.store (0.67f);
          },
          [] (RunningEffects& t) { EXPECT_EQ (t.echo->echo().feedbackKnob->valueLabel.getText(), "67%"); } },
        { "SPIN in the compact strip", Which::echo, false,
          [] (RunningEffects& t) { reverbtest::turn (*t.echo->echo().feedbackKnob, 0.67); },
          spinPress,
          [] (RunningEffects& t) { EXPECT_TRUE (t.echo->echo().compactSummary().contains ("FB 110%")); } },
        { "factory echo under SYNC", Which::echo, true,
          [] (RunningEffects& t)
          {
              t.host.processor().bpmSync.bpm = 120.0;
              t.echo->echo().setSyncOn (true);
              ASSERT_EQ (t.echo->echo().timeKnob->valueLabel.getText(), "1/8 D");
          },
          [] (RunningEffects& t) { t.echo->echo().handlePresetMenuResult (DelayPanel::itemFactoryBase, {}); },
          [] (RunningEffects& t)
          {
              auto& e = t.echo->echo();
              EXPECT_FLOAT_EQ (t.host.processor().delay.delayMs.load(), 110.0f);
              EXPECT_EQ (e.timeKnob->valueLabel.getText(), "110 ms");
              EXPECT_FALSE (e.modeSwitch.syncMode);
          } },
        { "echo time from the host under SYNC", Which::echo, true,
          [] (RunningEffects& t)
          {
              t.host.processor().bpmSync.bpm = 120.0;
              t.echo->echo().setSyncOn (true);
          },
          [] (RunningEffects& t) { t.host.processor().delay.setDelayMs (640.0f); },
          [] (RunningEffects& t)
          {
              EXPECT_EQ (t.echo->echo().timeKnob->valueLabel.getText(), "640 ms");
              EXPECT_FALSE (t.echo->echo().syncOn);
          } },
        { "reverb factory pick after a file", Which::reverb, true,
          [] (RunningEffects& t)
          {
              auto& r = t.reverb->reverb();
              r.presetName = "my room";
              r.presetScreen.setButtonText ("my room");
          },
          [] (RunningEffects& t) { t.reverb->reverb().handlePresetMenuResult (ReverbPanel::menuFactoryBase + 2, {}); },
          [] (RunningEffects& t) { EXPECT_EQ (t.reverb->reverb().presetScreen.getButtonText(), "BLACK ARK SPLASH"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        proc.delay.enabled = true;
        proc.reverb.enabled = true;
        proc.bpmSync.bpm = 0.0;
        build (row.expanded);
        row.before (*this);
        run (0.2);

        auto& p = panel (row.which);
        row.change (*this);
        p.panelTick();
        p.window->paintRequested();
        EXPECT_TRUE (p.window->screenIsFresh (p.component->getLocalBounds())) << "the screen lags the panel";
        row.check (*this);

        strip.reset();
        echo.reset();
        reverb.reset();
    }
}

// The ticks show values that came from elsewhere, never the knob's own value coming back: a value
// turned to a number that the engine stores rounded stays exactly where it was turned, and a
// readout being typed into stays open through the ticks.
TEST_F (RunningEffects, TheTicksLeaveTheKnobsBeingPlayedAlone)
{
    build (true);
    struct Row { const char* what; Which which; std::function<KnobComponent& (RunningEffects&)> knob; double value; };
    const Row rows[] = {
        { "echo TIME", Which::echo, [] (RunningEffects& t) -> KnobComponent& { return *t.echo->echo().timeKnob; }, 333.333333333 },
        { "echo FEEDBACK", Which::echo, [] (RunningEffects& t) -> KnobComponent& { return *t.echo->echo().feedbackKnob; }, 0.678901234567 },
        { "reverb TONE", Which::reverb, [] (RunningEffects& t) -> KnobComponent& { return *t.reverb->reverb().toneKnob; }, 0.001 },
        { "reverb BOING", Which::reverb, [] (RunningEffects& t) -> KnobComponent& { return *t.reverb->reverb().boingKnob; }, 0.123456789 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto& knob = row.knob (*this);
        reverbtest::turn (knob, row.value);
        panel (row.which).panelTick();
        EXPECT_EQ (knob.slider.getValue(), row.value);

        knob.valueLabel.showEditor();
        ASSERT_TRUE (knob.valueLabel.isBeingEdited());
        run (0.3);
        EXPECT_TRUE (knob.valueLabel.isBeingEdited());
        knob.valueLabel.hideEditor (true);
    }
}
