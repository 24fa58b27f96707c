#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

// Stereo segment meter: two bars of lit segments with a held peak each and a dB scale from -48 to
// +6 between them. The owner writes levelL/levelR (linear) whenever it likes; the meter's own 60 Hz
// timer turns them into falling bars and held peaks and repaints whenever the lit segments or a
// peak marker change, and only then.
class VUMeter : public juce::Component,
                public juce::Timer
{
public:
    VUMeter();
    ~VUMeter() override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::atomic<float> levelL { 0.0f }, levelR { 0.0f };
    float displayL = 0.0f, displayR = 0.0f;
    // Wanted height of one segment in pixels; 0.5 or less means 40 segments.
    float segmentPitch = 0.0f;
    float peakL = 0.0f, peakR = 0.0f;
    float peakHoldL = 0.0f, peakHoldR = 0.0f;
    // Time of the previous tick in milliseconds; 0 before the first tick.
    double lastTickMs = 0.0;

    // Millisecond clock the ballistics read; the framework's high-resolution counter unless a test
    // puts its own clock here.
    std::function<double()> clockMs;

    // Where the bars and segments go for a meter of a given size.
    struct Geometry
    {
        float iw, ih;        // content size (the content starts at 2, 2)
        float scaleW, barW;  // width of the scale between the bars and of each bar
        int segments;        // N
        float segH, pitch;   // height of a segment and the distance between segment tops
    };

    // Nothing for meters too small to draw.
    static std::optional<Geometry> geometryFor (int width, int height, float segmentPitch);

    // A linear level on a bar of n segments: 0 at -48 dB and below, n at +6 dB and above.
    static float levelToSegments (float level, int n);

    // Rectangle of segment i (0 at the bottom) of the bar whose left edge is at barX.
    static juce::Rectangle<float> segmentRect (const Geometry& geo, float barX, int i);

    // What a bar shows: how many segments are lit from the bottom, and the segment of the peak
    // marker (-1: none). A level below the bottom of the scale shows neither.
    struct BarPicture
    {
        int lit = 0, peakSegment = -1;
        bool operator== (const BarPicture& o) const { return lit == o.lit && peakSegment == o.peakSegment; }
        bool operator!= (const BarPicture& o) const { return ! operator== (o); }
    };
    static BarPicture barPicture (float shown, float peak, int n);

private:
    // Both bars as the meter's current size draws them; nothing lit when it draws nothing.
    std::pair<BarPicture, BarPicture> picture() const;
    void paintBar (juce::Graphics& g, const Geometry& geo, float x, float shown, float peak) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
