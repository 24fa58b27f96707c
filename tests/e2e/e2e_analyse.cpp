// The end-to-end runs' own measuring tool. It measures recordings of the app's output, reads the
// session the app kept in its settings file (through the processor's own reader), and tells
// where the controls are (from the editor's own layout), so that the scripts only play and ask.
//
//   tolvane_e2e_analyse frames <rec> [step]       time, level and pitch of every frame
//   tolvane_e2e_analyse turns <rec> [from] [to]    the sweep's tops, and falls of more than 120 Hz
//   tolvane_e2e_analyse sweep <rec> <what> [--unbroken]
//   tolvane_e2e_analyse session <settings file>    the kept session's values, as shell words
//   tolvane_e2e_analyse layout                     where the controls are, as shell words
//   tolvane_e2e_analyse peak <rec> <from> <to>     the loudest frame's level, dB
//   tolvane_e2e_analyse sounding-peak <rec> <what> the loudest frame of the first second of sound
//   tolvane_e2e_analyse release <rec> <limit s>    the dry voice's fall to silence after its end
//   tolvane_e2e_analyse pitch-range <rec> <from> <to>  lowest and highest pitch, Hz
//   tolvane_e2e_analyse above <a> <b>              exits 0 when a > b
//   tolvane_e2e_analyse minus <a> <b>              a - b to a tenth
//   tolvane_e2e_analyse cpu <pid> <seconds>        the process's CPU use, % of one core
//   tolvane_e2e_analyse wm-atoms                   registers a window manager's atoms
//   tolvane_e2e_analyse menus                      the shown popup menus, "x y width height"
//   tolvane_e2e_analyse settled-area <window> <x> <y> <w> <h> <out.ppm>
//                                                  a window's area once it stops changing
//
// <rec> is a WAV file (the recorder's) or raw 32-bit floats at 48 kHz; only the first channel
// counts. A command that judges exits with 1 and says why on its error output; what it measured
// goes to its standard output.
#include "EditorLayout.h"
#include "Recording.h"
#include "X11Windows.h"

#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace e2e;

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: tolvane_e2e_analyse <command> ... ... (see the source's head)\n");
    return 2;
}

std::optional<Recording> loadOrSay (const char* path)
{
    auto r = Recording::load (path);
    if (! r || r->samples.empty())
        std::fprintf (stderr, "no samples in %s\n", path);
    return r;
}

int printFrames (const Recording& r, double step)
{
    if (step * r.rate < 1.0)
    {
        std::fprintf (stderr, "the frame step %g s is shorter than a sample\n", step);
        return 2;
    }
    for (const auto& f : frames (r, step))
        std::printf ("%.3f %.1f %.1f\n", f.time, f.db, f.hz);
    return 0;
}

// The default sweep's period: one turn of the sweep clock at the engine's default rate.
double defaultSweepPeriod()
{
    DubSirenSynth synth;
    return 1.0 / (double) synth.ruRate.load();
}

// Checks the transistor siren's default sweep in a recording of a held key or pad: from about
// 276 Hz up to about 680 Hz. With `unbroken`, the sweep must also run as one from the first sound
// to the last loud moment. Its own shape: from the bottom it rises for half a period of the sweep
// clock to its top, then falls back at a steady rate (about 1 Hz a millisecond) for the other
// half. A restart of the voice (a held key read as let go and pressed again) shows as a fall of
// more than 120 Hz within 25 ms, which the sweep never makes, or, near the bottom, as a top
// late against the clock: the tops must come half a period after the start and then once a
// period.
int checkSweep (const Recording& r, const std::string& what, bool unbroken)
{
    const auto f = frames (r);
    const auto onset = firstAbove (f, -30.0);
    if (! onset)
    {
        std::fprintf (stderr, "%s gave no sound\n", what.c_str());
        return 1;
    }
    const double hi = pitchRange (f, onset->time, onset->time + 3.2).hi;
    const double lo = sweepBottom (r, f);
    std::printf ("%s: the pitch sweeps from %.1f to %.1f Hz", what.c_str(), lo, hi);
    if (lo < 255.0 || lo > 310.0)
    {
        std::printf ("\n");
        std::fprintf (stderr, "the lowest pitch of %s was %.1f Hz (expected about 276)\n", what.c_str(), lo);
        return 1;
    }
    if (hi < 640.0 || hi > 720.0)
    {
        std::printf ("\n");
        std::fprintf (stderr, "the highest pitch of %s was %.1f Hz (expected about 680)\n", what.c_str(), hi);
        return 1;
    }
    if (! unbroken)
    {
        std::printf ("\n");
        return 0;
    }

    const double period = defaultSweepPeriod();
    const double start = onset->time;
    const double end = lastAbove (f, -20.0).value_or (start);
    const auto track = fineTrack (r);
    // The first 30 ms hold the start itself, where the frames pass from silence to the sound.
    const auto jumps = pitchJumps (track, start + 0.03, end);
    const auto tops = sweepTops (track, start, end);
    std::printf ("; tops at");
    for (auto t : tops)
        std::printf (" %.3f", t - start);
    std::printf (" s after its start (period %.3f s)\n", period);

    if (! jumps.empty())
    {
        std::fprintf (stderr, "%s restarted: its pitch fell by more than 120 Hz within 25 ms %.3f s after it began\n",
                      what.c_str(), jumps.front() - start);
        return 1;
    }
    // Within this much: the onset frame's 20 ms and the top's flat few milliseconds.
    constexpr double tolerance = 0.035;
    double expectedAt = start + 0.5 * period;
    // A top counts once the sweep has fallen from it below 600 Hz again, about 80 ms later.
    int expected = 0;
    for (double t = expectedAt; t <= end - 0.15; t += period)
        ++expected;
    for (size_t i = 0; i < tops.size(); ++i, expectedAt += period)
    {
        if (std::abs (tops[i] - expectedAt) > tolerance)
        {
            std::fprintf (stderr, "%s restarted: its top %zu came %.3f s after it began, not %.3f s as the sweep's clock has it\n",
                          what.c_str(), i + 1, tops[i] - start, expectedAt - start);
            return 1;
        }
    }
    if ((int) tops.size() < expected)
    {
        std::fprintf (stderr, "%s reached its top %d times in %.2f s, not %d: the sweep did not run through\n",
                      what.c_str(), (int) tops.size(), end - start, expected);
        return 1;
    }
    return 0;
}

// The processor's reading of the session the settings file keeps (the framework's holder keeps
// it base64-coded under "filterState"), as shell assignments: the LEVEL in dB to a tenth as the
// dial shows it, the echo's FEEDBACK and the siren's REVERB send. "none" where the file holds no
// session the processor takes.
int printSession (const char* path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    juce::String encoded;
    if (auto doc = juce::XmlDocument::parse (file))
        for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == "filterState")
                encoded = e->getStringAttribute ("val");

    juce::MemoryBlock data;
    HowlgateAudioProcessor processor;
    if (encoded.isEmpty() || ! data.fromBase64Encoding (encoded))
    {
        std::printf ("level_db=none\nfeedback=none\nreverb_send=none\n");
        return 0;
    }
    processor.setStateInformation (data.getData(), (int) data.getSize());
    if (! processor.sessionRestored)
    {
        std::printf ("level_db=none\nfeedback=none\nreverb_send=none\n");
        return 0;
    }
    const double volume = processor.synth.volume.load();
    if (volume > 0.0)
        std::printf ("level_db=%.1f\n", 20.0 * std::log10 (volume));
    else
        std::printf ("level_db=-inf\n");
    std::printf ("feedback=%.3f\nreverb_send=%.3f\n", (double) processor.delay.feedback.load(),
                 (double) processor.audioEngine.reverbSend.load());
    return 0;
}

// CPU seconds a process has used (user and system), from /proc.
std::optional<double> cpuSeconds (const char* pid)
{
    std::ifstream in (std::string ("/proc/") + pid + "/stat");
    std::string text;
    if (! std::getline (in, text))
        return std::nullopt;
    // The fields after the command's closing parenthesis, the state being the third.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string field;
    double user = 0.0, system = 0.0;
    for (int n = 3; fields >> field; ++n)
    {
        if (n == 14)
            user = std::atof (field.c_str());
        if (n == 15)
        {
            system = std::atof (field.c_str());
            return (user + system) / (double) sysconf (_SC_CLK_TCK);
        }
    }
    return std::nullopt;
}

int measureCpu (const char* pid, double seconds)
{
    const auto before = cpuSeconds (pid);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto after = cpuSeconds (pid);
    if (! before || ! after)
    {
        std::fprintf (stderr, "process %s ended while its CPU use was measured\n", pid);
        return 1;
    }
    std::printf ("%.1f\n", 100.0 * (*after - *before) / seconds);
    return 0;
}

// The loudest frame of the second after a sound began (above -60 dB): a pad or key's press
// with its first echoes.
int printSoundingPeak (const Recording& r, const std::string& what)
{
    const auto f = frames (r);
    const auto start = firstAbove (f, -60.0);
    if (! start)
    {
        std::fprintf (stderr, "%s gave no sound\n", what.c_str());
        return 1;
    }
    std::printf ("%.1f\n", peakDb (f, start->time, start->time + 1.0));
    return 0;
}

// The dry voice's release: from its last loud frame (above -20 dB) to the moment it stays
// below -60 dB. Fails when it never falls silent or takes `limit` seconds or more.
int checkRelease (const Recording& r, double limit)
{
    const auto f = frames (r);
    const double loudEnd = lastAbove (f, -20.0).value_or (0.0);
    const auto quietAt = silentAfter (f, loudEnd);
    if (! quietAt || *quietAt <= 0.0)
    {
        std::fprintf (stderr, "the sound did not fall below -60 dB after it was let go\n");
        return 1;
    }
    const double release = *quietAt - loudEnd;
    std::printf ("%.2f\n", release);
    if (release >= limit)
    {
        std::fprintf (stderr, "the dry voice took %.2f s to fall silent after it was let go\n", release);
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];

    if (command == "above" && argc == 4)
        return std::atof (argv[2]) > std::atof (argv[3]) ? 0 : 1;
    if (command == "minus" && argc == 4)
    {
        std::printf ("%.1f\n", std::atof (argv[2]) - std::atof (argv[3]));
        return 0;
    }
    if (command == "cpu" && argc == 4)
        return measureCpu (argv[2], std::atof (argv[3]));
    if (command == "wm-atoms")
        return registerWindowManagerAtoms();
    if (command == "menus")
        return printShownMenus();
    if (command == "settled-area" && argc == 8)
        return writeSettledArea (std::strtoul (argv[2], nullptr, 10), std::atoi (argv[3]), std::atoi (argv[4]),
                                 std::atoi (argv[5]), std::atoi (argv[6]), argv[7]);

    const bool recordingCommand = command == "frames" || command == "turns" || command == "sweep" || command == "peak"
                                  || command == "sounding-peak" || command == "release" || command == "pitch-range";
    // The measuring program's first form: <file.f32> <rate> [step].
    if (! recordingCommand && command != "session" && command != "layout")
    {
        if (argc != 3 && argc != 4)
            return usage();
        auto r = Recording::load (argv[1], std::atof (argv[2]));
        if (! r || r->samples.empty() || r->rate <= 0.0)
        {
            std::fprintf (stderr, "no samples in %s\n", argv[1]);
            return 1;
        }
        return printFrames (*r, argc == 4 ? std::atof (argv[3]) : 0.02);
    }

    if (command == "layout")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return printLayout();
    }

    if (command == "session")
    {
        if (argc != 3)
            return usage();
        juce::ScopedJuceInitialiser_GUI juce;
        return printSession (argv[2]);
    }

    if (argc < 3)
        return usage();
    const auto r = loadOrSay (argv[2]);
    if (! r || r->samples.empty())
        return 1;

    if (command == "frames")
        return printFrames (*r, argc > 3 ? std::atof (argv[3]) : 0.02);

    if (command == "turns")
    {
        const double from = argc > 3 ? std::atof (argv[3]) : 0.0;
        const double to = argc > 4 ? std::atof (argv[4]) : r->seconds();
        const auto track = fineTrack (*r);
        for (auto t : sweepTops (track, from, to))
            std::printf ("top %.3f\n", t);
        for (auto t : pitchJumps (track, from, to))
            std::printf ("jump %.3f\n", t);
        return 0;
    }

    if (command == "peak" && argc == 5)
    {
        std::printf ("%.1f\n", peakDb (frames (*r), std::atof (argv[3]), std::atof (argv[4])));
        return 0;
    }
    if (command == "pitch-range" && argc == 5)
    {
        const auto range = pitchRange (frames (*r), std::atof (argv[3]), std::atof (argv[4]));
        std::printf ("%.1f %.1f\n", range.lo, range.hi);
        return 0;
    }
    if (command == "sounding-peak" && argc == 4)
        return printSoundingPeak (*r, argv[3]);
    if (command == "release" && argc == 4)
        return checkRelease (*r, std::atof (argv[3]));

    if (command != "sweep" || argc < 4)
        return usage();
    const bool unbroken = argc > 4 && std::strcmp (argv[4], "--unbroken") == 0;
    return checkSweep (*r, argv[3], unbroken);
}
