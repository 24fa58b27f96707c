#pragma once

// The end-to-end runs' recorder: a JACK client of its own that records the app's outputs and
// knows whether cycles were missed while it did. A recording cut by a busy machine looks like
// the app's fault (a sweep's top early, a sound late or missing); its count of missed cycles is
// what tells the two apart.
#include <string>
#include <vector>

namespace e2e
{
struct RecordingPlan
{
    std::vector<std::string> ports; // the outputs recorded, one channel each
    std::string wavPath;
    // Created once the recorder is running, so that what is played from then on is recorded.
    std::string readyPath;
    double seconds = 1.0;
    // With untilSoundSeconds above 0 the length counts from the first sound (a sample above
    // -60 dB) instead of from the start: the check then measures what the app did, however late
    // a busy machine let it act. A recording that hears nothing ends after untilSoundSeconds.
    double untilSoundSeconds = 0.0;
};

// Records as planned and prints, as shell words on its standard output: missed_cycles (cycles
// lost from the recording: a client, the app or the recorder, did not finish its cycle, or the
// recorder saw cycles go by without it), late_seconds (how late, all told, the server's timer
// started cycles; a synchronous server still runs each of them in order, so that nothing is
// lost) and, with untilSoundSeconds, sound_at (seconds to the first sound, or "none").
// Returns 1 when the server or the ports cannot be reached or the file cannot be written.
int recordFromJack (const RecordingPlan& plan);
} // namespace e2e
