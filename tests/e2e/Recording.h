#pragma once

// What the end-to-end runs measure in a recording of the app's output: levels and pitch over
// short frames, and the moments the transistor siren's sweep snaps back from its top.
#include <optional>
#include <string>
#include <vector>

namespace e2e
{
struct Recording
{
    std::vector<float> samples; // the first channel (the app's out_1)
    std::vector<float> second;  // the second channel (out_2), empty in a one-channel file
    double rate = 0.0;

    // A WAV file as the recorder writes it.
    static std::optional<Recording> load (const std::string& path);
    double seconds() const { return rate > 0.0 ? (double) samples.size() / rate : 0.0; }
};

struct Frame
{
    double time = 0.0; // start of the frame's window, in seconds
    double db = -200.0;
    double hz = 0.0;   // 0: too quiet, or no clear period
};

// One frame every `step` seconds over a window of `window` seconds: RMS level and pitch by
// autocorrelation (pitch only where the level is above -60 dB). `lowestHz` bounds the period
// searched; a window must hold two periods of it.
std::vector<Frame> frames (const Recording& r, double step = 0.02, double window = 0.04, double lowestHz = 40.0);

// The loudest frame level between two times (-200 when none falls there).
double peakDb (const std::vector<Frame>& f, double from, double to);
// The first frame louder than `db` from `from` on.
std::optional<Frame> firstAbove (const std::vector<Frame>& f, double db, double from = 0.0);
// The time of the last frame louder than `db`.
std::optional<double> lastAbove (const std::vector<Frame>& f, double db);
// The first time after `from` at which the level stays below -60 dB to the end.
std::optional<double> silentAfter (const std::vector<Frame>& f, double from);

// Lowest and highest pitch of the frames louder than -40 dB between two times. Frames where the
// echo and the springs blur the period find none or lock onto a slow beat: below 150 Hz is taken
// as that.
struct PitchRange
{
    double lo = 0.0, hi = 0.0;
};
PitchRange pitchRange (const std::vector<Frame>& f, double from, double to);

// The pitch a sweep starts from, out of silence, or 0. Only its start shows the bottom of the
// sweep: each later turn snaps from the top back to the bottom, and a frame across the snap mixes
// both. The 20 ms frames are too coarse for the start as well (the sweep rises by a sixth in
// 20 ms), so the first moments are measured again in steps of 2 ms, and of the first three
// frames with a clear period, which hold only the sweep's first periods, the middle one counts
// (the very first, on two periods, reads a little low).
double sweepBottom (const Recording& r, const std::vector<Frame>& f);

// The pitch measured finely enough to follow the sweep's turns: 10 ms windows every millisecond.
// At the sweep's bottom (about 276 Hz) a window holds nearly three periods.
std::vector<Frame> fineTrack (const Recording& r);

// The moments between two times at which the pitch falls by more than `dropHz` within
// `withinSeconds` (the first frame that reads low). Falls closer together than a tenth of a
// second are one.
std::vector<double> pitchJumps (const std::vector<Frame>& track, double from, double to, double dropHz = 120.0,
                                double withinSeconds = 0.025);

// The times of the sweep's tops between two times: of each stretch where the pitch stays above
// `aboveHz` (unclear frames of up to 5 ms bridged), the moment of its highest frame; a stretch
// still going at `to` is left out.
std::vector<double> sweepTops (const std::vector<Frame>& track, double from, double to, double aboveHz = 600.0);
} // namespace e2e
