// Paints knobs, meters, menus, tooltips and window chrome into PNG files so that a person can look
// at them. The images land in $TOLVANE_TEST_TMP/gallery (or the system temp folder).

#include "UiPaint.h"
#include "ui/kit/KnobComponent.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/VUMeter.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
using juce::Colour;

struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (Colour (0xff111111)); }
};

TEST (ControlsGallery, Knobs)
{
    DeckhallLookAndFeel lnf;
    Backdrop canvas;
    canvas.setLookAndFeel (&lnf);
    canvas.setSize (900, 420);

    // The knobs are owned by this vector, not by the canvas; addAndMakeVisible only makes them
    // children. Because the vector is declared after the canvas, the knobs are destroyed before
    // it.
    std::vector<std::unique_ptr<KnobComponent>> knobs;
    // Builds one knob, runs the optional setup before placing it, then adds it to the canvas. Each
    // knob is 30 pixels taller than wide, so size 80 at (20, 20) gives an 80x110 box.
    auto add = [&] (const juce::String& name, double min, double max, double value, const juce::String& suffix,
                    int x, int y, int size, std::function<void (KnobComponent&)> setup = {})
    {
        auto k = std::make_unique<KnobComponent> (name, min, max, value, suffix);
        if (setup)
            setup (*k);
        k->setBounds (x, y, size, size + 30);
        canvas.addAndMakeVisible (*k);
        knobs.push_back (std::move (k));
    };

    // The first row sits at y 20 and the second at y 150, with 100-pixel steps in x. Values
    // include both ends of a range and one just above the minimum.
    add ("TIME", 1, 1000, 375, "ms", 20, 20, 80);
    add ("MIN", 0, 1, 0.0, "", 120, 20, 80);
    add ("THRESH", 0, 1, 0.012, "", 220, 20, 80);
    add ("FULL", 0, 1, 1.0, "", 320, 20, 80);
    add ("FREQ", 20, 5000, 2500, "Hz", 420, 20, 80, [] (KnobComponent& k) { k.nameOnTop = true; });
    // Both default-constructed and explicit colours go to applyDottedScale, so each variant gets
    // drawn.
    add ("DOTS", 0, 1, 0.0, "", 20, 150, 80, [] (KnobComponent& k) { k.applyDottedScale (Colour()); });
    add ("DOTS", 0, 1, 0.6, "", 120, 150, 80, [] (KnobComponent& k) { k.applyDottedScale (Colour (0xffffb41f)); });
    // On a -1..1 range, 0 puts the value at the midpoint and -0.6 puts it below it.
    add ("PAN", -1, 1, 0.0, "", 220, 150, 80, [] (KnobComponent& k) { k.applyDottedScale (Colour()); });
    add ("PAN", -1, 1, -0.6, "", 320, 150, 80, [] (KnobComponent& k) { k.applyDottedScale (Colour (0xff2080ff)); });
    add ("OFF", 0, 1, 0.5, "", 420, 150, 80, [] (KnobComponent& k) { k.setEnabled (false); });
    // The same value at sizes 160 and 40 shows how the drawing scales.
    add ("BIG", 0, 1, 0.7, "", 540, 20, 160);
    add ("SMALL", 0, 1, 0.7, "", 720, 20, 40);
    add ("GLOW", 0, 1, 0.3, "", 540, 230, 120, [] (KnobComponent& k) { k.applyDottedScale (Colour (0xffe04040)); });

    // Both are static members, so they affect every DeckhallLookAndFeel and must be reset right
    // after the snapshot. Here every knob's slider counts as mapped except the last one added, the
    // GLOW knob.
    DeckhallLookAndFeel::midiLearnActive = true;
    // The lambda captures the knob vector by reference, so it has to be cleared before the vector
    // is destroyed.
    DeckhallLookAndFeel::isMidiMapped = [&] (const juce::Component* c)
    { return c != &knobs.back()->slider; };

    const auto img = uitest::snapshot (canvas);
    DeckhallLookAndFeel::midiLearnActive = false;
    DeckhallLookAndFeel::isMidiMapped = nullptr;

    // The PNG goes under the gallery output directory, and the write must report success.
    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile ("knobs.png")));
    // Detaches the look-and-feel while it is still alive.
    canvas.setLookAndFeel (nullptr);
}

TEST (ControlsGallery, MetersMenusAndChrome)
{
    DeckhallLookAndFeel lnf;
    Backdrop canvas;
    canvas.setLookAndFeel (&lnf);
    canvas.setSize (900, 420);

    // Stopping each meter's timer keeps any timer callback from running between setting the fields
    // below and taking the snapshot.
    VUMeter m1, m2;
    for (auto* m : { &m1, &m2 })
    {
        m->stopTimer();
        canvas.addAndMakeVisible (*m);
    }
    m1.setBounds (20, 20, 40, 200);
    // peakL is set above 1.0 so the over-range case is drawn.
    m1.displayL = 1.0f; m1.displayR = 0.2f; m1.peakL = 1.4f; m1.peakR = 0.5f;
    m2.setBounds (80, 20, 50, 200);
    // The second meter is wider and uses a different segmentPitch to show another segment spacing.
    m2.segmentPitch = 5.0f;
    m2.displayL = 0.05f; m2.displayR = 0.7f; m2.peakL = 0.1f; m2.peakR = 0.9f;

    juce::ComboBox combo;
    combo.addItem ("1/4 dotted", 1);
    combo.addItem ("1/8", 2);
    combo.setSelectedId (1, juce::dontSendNotification);
    combo.setBounds (160, 20, 140, 24);
    canvas.addAndMakeVisible (combo);

    // The snapshot is not const because the extra pieces below are painted straight onto it
    // through look-and-feel calls, not through components.
    auto img = uitest::snapshot (canvas);
    {
        juce::Graphics g (img);

        // A menu of six items drawn by hand.
        g.saveState();
        // The menu starts at (160, 60), below the combo box, which ends at y 44.
        g.setOrigin (160, 60);
        lnf.drawPopupMenuBackground (g, 200, 140);
        // The field order follows the flag arguments of drawPopupMenuItem.
        const struct { bool sep, active, high, ticked, sub; const char* text; } items[] = {
            { false, true, false, true, false, "Ticked" },
            { false, true, true, false, false, "Highlighted" },
            { true, true, false, false, false, "" },
            { false, false, true, false, false, "Disabled (under mouse)" },
            { false, true, false, false, true, "Submenu" },
            { false, true, false, false, false, "A very long item text that will not fit" },
        };
        // Item heights are 22, 22, 10, 22, 22 and 22, so starting at 4 the last item ends at y
        // 124, inside the 140-high background.
        int y = 4;
        for (const auto& it : items)
        {
            const int h = it.sep ? 10 : 22;
            // Each item spans the full 200-pixel background width. The shortcut text is empty, and
            // no icon or text colour is passed.
            lnf.drawPopupMenuItem (g, { 0, y, 200, h }, it.sep, it.active, it.high, it.ticked, it.sub, it.text, {},
                                   nullptr, nullptr);
            y += h;
        }
        g.restoreState();

        // Tooltip.
        const juce::String tip ("Echo time. Double-click the readout to type a value; Escape cancels.");
        // The tooltip is anchored at (400, 40) and kept within the whole 900x420 canvas. The
        // returned position becomes the drawing origin.
        const auto tb = lnf.getTooltipBounds (tip, { 400, 40 }, { 0, 0, 900, 420 });
        g.saveState();
        g.setOrigin (tb.getPosition());
        lnf.drawTooltip (g, tip, tb.getWidth(), tb.getHeight());
        g.restoreState();

        // Title bars, centred and on the left.
        juce::DocumentWindow window ("Tolvane siren", Colour (0xff111111), juce::DocumentWindow::closeButton, false);
        g.saveState();
        g.setOrigin (400, 200);
        lnf.drawDocumentWindowTitleBar (window, g, 460, 26, 0, 400, nullptr, false);
        // setOrigin moves relative to the current origin, so this second, 40-high bar is drawn at
        // (400, 240), just below the first one (200 to 226).
        g.setOrigin (0, 40);
        lnf.drawDocumentWindowTitleBar (window, g, 460, 40, 0, 400, nullptr, true);
        g.restoreState();

        // The button has no parent, so the unique_ptr owns it.
        std::unique_ptr<juce::Button> close (lnf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
        lnf.positionDocumentWindowButtons (window, 0, 0, 460, 26, nullptr, nullptr, close.get(), false);
        // The button is positioned inside a 460x26 title area and its own snapshot is drawn at the
        // first title bar's offset (400, 200), so it sits on that bar.
        g.drawImageAt (uitest::snapshot (*close), 400 + close->getX(), 200 + close->getY());

        // Call-out box body.
        juce::Path outline;
        // The body is 160x80 at (420, 310), and the arrow tip at (500, 292) lies above its top
        // edge. The last two values are the corner size and the arrow base width.
        outline.addBubble ({ 420.0f, 310.0f, 160.0f, 80.0f }, { 400.0f, 290.0f, 200.0f, 120.0f }, { 500.0f, 292.0f },
                           6.0f, 12.0f);
        // The call-out box needs content and a parent. It is never shown and only serves as the
        // argument to the background drawing call.
        juce::Component content;
        content.setSize (10, 10);
        juce::CallOutBox box (content, { 0, 0, 10, 10 }, &canvas);
        juce::Image cache;
        lnf.drawCallOutBoxBackground (box, g, outline, cache);
    }

    EXPECT_TRUE (uitest::writePng (img, uitest::testOutputDir ("gallery").getChildFile ("meters-menus-chrome.png")));
    canvas.setLookAndFeel (nullptr);
}
} // namespace
