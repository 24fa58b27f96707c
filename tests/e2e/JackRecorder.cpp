#include "JackRecorder.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <jack/statistics.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace e2e
{
namespace
{
constexpr float soundLevel = 0.001f; // -60 dB
constexpr size_t maxChannels = 8;
// What the ring holds: enough for the reader to fall seconds behind on a busy machine.
constexpr double ringSeconds = 8.0;
// How long the recorder waits for the server's first cycle, and for any later one.
constexpr double serverSilenceSeconds = 10.0;

// What the audio thread and the reader share. The audio thread copies each cycle into the ring,
// one block per channel after a count of frames; the reader takes it out.
struct Session
{
    jack_client_t* client = nullptr;
    jack_port_t* ports[maxChannels] = {};
    size_t channels = 0;
    jack_ringbuffer_t* ring = nullptr;
    double rate = 48000.0;

    std::atomic<bool> recording { false };
    // Cycles a client did not finish, as the server told the recorder of them.
    std::atomic<int> xruns { 0 };
    // How late, all told, the server's timer started its cycles.
    std::atomic<int> lateFrames { 0 };
    // Cycles between two the recorder ran in: the server went on without it.
    std::atomic<int> unseenCycles { 0 };
    std::atomic<bool> overflowed { false };
    std::atomic<unsigned> cyclesRecorded { 0 };

    // The audio thread's own.
    jack_nframes_t lastFrameTime = 0;
    bool sawCycle = false;
};

int onCycle (jack_nframes_t frames, void* arg)
{
    auto& s = *static_cast<Session*> (arg);
    if (! s.recording.load())
        return 0;

    const jack_nframes_t now = jack_last_frame_time (s.client);
    if (s.sawCycle && frames > 0 && now - s.lastFrameTime > frames)
        s.unseenCycles += (int) ((now - s.lastFrameTime) / frames) - 1;
    s.lastFrameTime = now;
    s.sawCycle = true;

    const size_t bytes = sizeof (jack_nframes_t) + s.channels * frames * sizeof (float);
    if (jack_ringbuffer_write_space (s.ring) < bytes)
    {
        s.overflowed = true;
        return 0;
    }
    jack_ringbuffer_write (s.ring, reinterpret_cast<const char*> (&frames), sizeof (frames));
    for (size_t c = 0; c < s.channels; ++c)
        jack_ringbuffer_write (s.ring, static_cast<const char*> (jack_port_get_buffer (s.ports[c], frames)),
                               frames * sizeof (float));
    ++s.cyclesRecorded;
    return 0;
}

int onXrun (void* arg)
{
    auto& s = *static_cast<Session*> (arg);
    if (! s.recording.load())
        return 0;
    // The server tells how late its timer started a cycle; a client that did not finish its
    // cycle is told with no delay. A synchronous server runs every cycle of a late start, in
    // order, each waiting for the app and the recorder: nothing of what the app played is lost
    // from the recording, so a late start is noted, not counted as missed.
    const double late = (double) jack_get_xrun_delayed_usecs (s.client) * 1.0e-6 * s.rate;
    if (late <= 0.0)
        ++s.xruns;
    else
        s.lateFrames += (int) std::lround (late);
    return 0;
}

// Moves what the ring holds into `out` (one vector per channel).
void drain (Session& s, std::vector<std::vector<float>>& out)
{
    jack_nframes_t frames = 0;
    while (jack_ringbuffer_read_space (s.ring) >= sizeof (frames))
    {
        jack_ringbuffer_peek (s.ring, reinterpret_cast<char*> (&frames), sizeof (frames));
        if (jack_ringbuffer_read_space (s.ring) < sizeof (frames) + s.channels * frames * sizeof (float))
            return;
        jack_ringbuffer_read_advance (s.ring, sizeof (frames));
        for (size_t c = 0; c < s.channels; ++c)
        {
            const size_t at = out[c].size();
            out[c].resize (at + frames);
            jack_ringbuffer_read (s.ring, reinterpret_cast<char*> (out[c].data() + at), frames * sizeof (float));
        }
    }
}

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, size_t frames, double rate)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) frames);
}

// The first frame of the first channel above the sound level, from `from` on.
std::optional<size_t> firstSound (const std::vector<float>& samples, size_t from)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (std::abs (samples[i]) > soundLevel)
            return i;
    return std::nullopt;
}

void closeSession (Session& s)
{
    if (s.client != nullptr)
    {
        jack_deactivate (s.client);
        jack_client_close (s.client);
        s.client = nullptr;
    }
    if (s.ring != nullptr)
    {
        jack_ringbuffer_free (s.ring);
        s.ring = nullptr;
    }
}

int failWith (Session& s, const char* why)
{
    std::fprintf (stderr, "recorder: %s\n", why);
    closeSession (s);
    return 1;
}
} // namespace

int recordFromJack (const RecordingPlan& plan)
{
    using clock = std::chrono::steady_clock;
    Session s;
    s.channels = plan.ports.size();
    if (s.channels == 0 || s.channels > maxChannels)
        return failWith (s, "one to eight ports are recorded");

    jack_status_t status {};
    s.client = jack_client_open ("recorder", JackNoStartServer, &status);
    if (s.client == nullptr)
        return failWith (s, "no JACK server answered");
    const double rate = (double) jack_get_sample_rate (s.client);
    s.rate = rate;
    s.ring = jack_ringbuffer_create ((size_t) (rate * ringSeconds) * s.channels * sizeof (float));
    if (s.ring == nullptr)
        return failWith (s, "no memory for the ring");
    jack_ringbuffer_mlock (s.ring);

    for (size_t c = 0; c < s.channels; ++c)
    {
        const auto name = "in_" + std::to_string (c + 1);
        s.ports[c] = jack_port_register (s.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (s.ports[c] == nullptr)
            return failWith (s, "could not register an input port");
    }
    jack_set_process_callback (s.client, onCycle, &s);
    jack_set_xrun_callback (s.client, onXrun, &s);
    if (jack_activate (s.client) != 0)
        return failWith (s, "could not activate the client");
    for (size_t c = 0; c < s.channels; ++c)
        if (jack_connect (s.client, plan.ports[c].c_str(), jack_port_name (s.ports[c])) != 0)
        {
            std::fprintf (stderr, "recorder: could not connect %s\n", plan.ports[c].c_str());
            closeSession (s);
            return 1;
        }

    // The connections hold from the next cycle on: from then what is played is recorded.
    s.recording = true;
    const auto started = clock::now();
    while (s.cyclesRecorded.load() == 0)
    {
        if (std::chrono::duration<double> (clock::now() - started).count() > serverSilenceSeconds)
            return failWith (s, "the server ran no cycle");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    if (! plan.readyPath.empty())
        juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (plan.readyPath)).create();

    std::vector<std::vector<float>> recorded (s.channels);
    for (auto& c : recorded)
        c.reserve ((size_t) (rate * (plan.seconds + plan.untilSoundSeconds + 1.0)));
    const bool fromSound = plan.untilSoundSeconds > 0.0;
    const auto length = (size_t) (plan.seconds * rate);
    std::optional<size_t> soundAt;
    size_t wanted = fromSound ? (size_t) (plan.untilSoundSeconds * rate) : length;
    unsigned cyclesSeen = 0;
    auto lastCycleAt = clock::now();
    while (recorded[0].size() < wanted)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const size_t before = recorded[0].size();
        drain (s, recorded);
        if (fromSound && ! soundAt)
            if ((soundAt = firstSound (recorded[0], before)))
                wanted = *soundAt + length;
        if (const unsigned cycles = s.cyclesRecorded.load(); cycles != cyclesSeen)
        {
            cyclesSeen = cycles;
            lastCycleAt = clock::now();
        }
        else if (std::chrono::duration<double> (clock::now() - lastCycleAt).count() > serverSilenceSeconds)
        {
            return failWith (s, "the server stopped running cycles");
        }
    }
    // An xrun is told a moment after the cycle it cut: the last ones still count.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    s.recording = false;
    // A cycle a client did not finish is usually one the recorder did not see either: the
    // larger count.
    const int missed = std::max (s.xruns.load(), s.unseenCycles.load());
    const double lateSeconds = (double) s.lateFrames.load() / rate;
    const bool overflowed = s.overflowed.load();
    closeSession (s);
    if (overflowed)
    {
        std::fprintf (stderr, "recorder: the recording fell behind and lost cycles\n");
        return 1;
    }

    if (! writeWav (plan.wavPath, recorded, wanted, rate))
    {
        std::fprintf (stderr, "recorder: could not write %s\n", plan.wavPath.c_str());
        return 1;
    }
    std::printf ("missed_cycles=%d\nlate_seconds=%.3f\n", missed, lateSeconds);
    if (soundAt)
        std::printf ("sound_at=%.3f\n", (double) *soundAt / rate);
    else if (fromSound)
        std::printf ("sound_at=none\n");
    return 0;
}
} // namespace e2e
