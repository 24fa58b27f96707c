// The end-to-end runs' own measuring tool. It records the app's output and measures the
// recordings, takes and compares pictures of the app's window, reads the session the app kept in
// its settings file (through the processor's own reader), and tells where the controls are (from
// the editor's own layout), so that the scripts only play and ask. Results go to the standard
// output, one value or "name=value" shell words a line.
//
// Recordings:
//   record <out.wav> <seconds> [--after-sound <wait s>] <port>...
//       records the ports (from the next cycle on; <out.wav>.ready exists from then) for the
//       seconds, or with --after-sound for the seconds after the first sound, waiting for it up
//       to <wait s>; prints missed_cycles=<n> and sound_at=<s>|none
//   take-decision <missed cycles of each take so far>...
//       judge, again or too-busy on the first line, what to say on the second (if anything)
//   sweep <rec> <what> [--unbroken]               the default sweep, as one when unbroken
//   peak <rec> <from> <to>                        the loudest frame's level, dB
//   sounding-peak <rec> <what> [<from> <to>]      the loudest frame between the two times after
//                                                 the first sound (its first second by default)
//   sounding-low <rec> <what> <from> <to>         the quietest frame between the two times after
//                                                 the first sound
//   release <rec> <limit s>                       the dry voice's fall to silence after its end
//   lone-step <rec> <what>                        fails on a click: a one-sample step above 0.03
//                                                 and above three times every other step within
//                                                 six samples of it, on either channel
//   clicks <rec> [<block frames>]                 counts the clicks and lists them, with their
//                                                 place inside the blocks
//   pitch-range <rec> <from> <to>                 lowest and highest pitch, Hz, between the two
//                                                 times after the first sound
// Pictures (<window> is an X window id, 0 the whole screen; areas are "x y width height"):
//   picture <window> <out.png>                    the window as it is now
//   settled <window> <out.png> [<area>]...        the window once the areas stop changing
//   settled-area <window> <area> <out.png>        the area alone once it stops changing
//   wait-drawn <window> <x> <y>                   waits for the window to be drawn there
//   wait-changed <window> <ref.png> <n> <out.png> waits for more than n pixels to change
//   differing <a.png> <b.png> [<area> [<bx> <by>]]
//       pixels that differ by more than a trace, in the area of a and the same area of b, or the
//       area of that size at (bx, by) of b
//   patches-differing <a.png> <b.png> [<area> [<bx> <by>]]
//       the same, counting only differences that form patches (see Pictures.h)
//   colour-bounds <png> <r> <g> <b> <fuzz %>      the area that holds that colour
//   menus [--in <window>]                         the shown popup menus' areas
// The app and its surroundings:
//   session <settings file>                       the kept session's values, as shell words (the
//                                                 LEVEL, FEEDBACK, REVERB send, each slot's level
//                                                 and sends)
//   layout                                        where the controls are, as shell words
//   cpu <pid> <seconds>                           the process's CPU use, % of one core
//   wm-atoms                                      registers a window manager's atoms
//   above <a> <b>                                 exits 0 when a > b
//   minus <a> <b>                                 a - b to a tenth
//
// <rec> is a WAV file (the recorder's); only the first channel counts, but for clicks. A command that judges
// exits with 1 and says why on its error output; what it measured goes to its standard output.
#include "EditorLayout.h"
#include "JackRecorder.h"
#include "Pictures.h"
#include "Recording.h"
#include "TakeRule.h"
#include "X11Windows.h"

#include "Clicks.h"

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
#include <algorithm>
#include <vector>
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
    // The slots: their level and their sends, "none" for a slot never stored.
    for (int i = 0; i < 4; ++i)
    {
        const auto& slot = processor.slots[i];
        if (! slot.valid)
        {
            std::printf ("slot%d_level_db=none\nslot%d_delay_send=none\nslot%d_reverb_send=none\n", i + 1, i + 1, i + 1);
            continue;
        }
        if (slot.volume > 0.0f)
            std::printf ("slot%d_level_db=%.1f\n", i + 1, 20.0 * std::log10 ((double) slot.volume));
        else
            std::printf ("slot%d_level_db=-inf\n", i + 1);
        std::printf ("slot%d_delay_send=%.3f\nslot%d_reverb_send=%.3f\n", i + 1, (double) slot.delaySend, i + 1,
                     (double) slot.reverbSend);
    }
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

// The loudest (or with `quietest` the quietest) frame between two times after a sound began
// (above -60 dB): by default its first second, a pad or key's press with its first echoes.
int printSoundingLevel (const Recording& r, const std::string& what, double from, double to, bool quietest)
{
    const auto f = frames (r);
    const auto start = firstAbove (f, -60.0);
    if (! start)
    {
        std::fprintf (stderr, "%s gave no sound\n", what.c_str());
        return 1;
    }
    if (! quietest)
    {
        std::printf ("%.1f\n", peakDb (f, start->time + from, start->time + to));
        return 0;
    }
    double low = 0.0;
    bool any = false;
    for (const auto& x : f)
        if (x.time >= start->time + from && x.time < start->time + to && (! any || x.db < low))
        {
            low = x.db;
            any = true;
        }
    if (! any)
    {
        std::fprintf (stderr, "the recording of %s ends before %.2f s after its first sound\n", what.c_str(), from);
        return 1;
    }
    std::printf ("%.1f\n", low);
    return 0;
}

// Lowest and highest pitch between two times after a sound began.
int printPitchRange (const Recording& r, double from, double to)
{
    const auto f = frames (r);
    const double start = firstAbove (f, -60.0).has_value() ? firstAbove (f, -60.0)->time : 0.0;
    const auto range = pitchRange (f, start + from, start + to);
    std::printf ("%.1f %.1f\n", range.lo, range.hi);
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
// Whether either channel rose above -60 dB.
bool sounded (const Recording& r)
{
    const auto loud = [] (float v) { return std::abs (v) > 0.001f; };
    return std::any_of (r.samples.begin(), r.samples.end(), loud) || std::any_of (r.second.begin(), r.second.end(), loud);
}

const char* channelsNamed (int channels)
{
    return channels == 3 ? "both channels" : channels == 1 ? "the first channel" : "the second channel";
}

// A click: the siren's own edges rise over several samples, a change that jumps in one. Both
// channels are heard, and a fault may reach only one.
int checkLoneStep (const Recording& r, const std::string& what)
{
    // A recording the gesture never reached (a key that went to another window) has no click
    // either, and proves nothing.
    if (! sounded (r))
    {
        std::fprintf (stderr, "%s gave no sound: a silent recording shows no click either\n", what.c_str());
        return 1;
    }
    const auto clicks = clicksIn (r.samples, r.second);
    if (clicks.empty())
    {
        std::printf ("%s: no lone step in %.2f s\n", what.c_str(), r.seconds());
        return 0;
    }
    const auto& c = clicks.front();
    std::fprintf (stderr, "%s: the output jumps from %.3f to %.3f in one sample at %.4f s (%s; %zu such clicks)\n",
                  what.c_str(), c.from, c.to, (double) c.at / r.rate, channelsNamed (c.channels), clicks.size());
    return 1;
}

// Counts the clicks of a recording, for a person to read: "sounded=0|1" (whether anything rose
// above -60 dB), "clicks=<n>", then one line a click with its time, its place in the audio blocks
// of `block` frames and its size.
int printClicks (const Recording& r, int block)
{
    const auto clicks = clicksIn (r.samples, r.second);
    std::printf ("sounded=%d\nclicks=%zu\n", sounded (r) ? 1 : 0, clicks.size());
    for (const auto& c : clicks)
        std::printf ("click at=%.4f block_offset=%ld size=%.3f from=%.3f to=%.3f on=%s\n", (double) c.at / r.rate,
                     block > 0 ? (long) (c.at % block) : -1L, (double) c.size(), (double) c.from, (double) c.to,
                     c.channels == 3 ? "both" : c.channels == 1 ? "first" : "second");
    return 0;
}

int record (const std::vector<std::string>& args)
{
    RecordingPlan plan;
    if (args.size() < 3)
        return usage();
    plan.wavPath = args[0];
    plan.readyPath = args[0] + ".ready";
    plan.seconds = std::atof (args[1].c_str());
    size_t next = 2;
    if (args[next] == "--after-sound" && args.size() > next + 1)
    {
        plan.untilSoundSeconds = std::atof (args[next + 1].c_str());
        next += 2;
    }
    plan.ports.assign (args.begin() + (long) next, args.end());
    if (plan.ports.empty() || plan.seconds <= 0.0)
        return usage();
    return recordFromJack (plan);
}

int printTakeDecision (const std::vector<std::string>& args)
{
    std::vector<int> missed;
    for (const auto& a : args)
        missed.push_back (a.find_first_not_of ("0123456789") == std::string::npos && ! a.empty() ? std::atoi (a.c_str()) : -1);
    const auto decision = afterTakes (missed);
    std::printf ("%s\n%s\n", nameOf (decision.next), decision.says.c_str());
    return 0;
}

// An area from four words, or none when they are not four numbers.
std::optional<Area> areaFrom (const std::vector<std::string>& words, size_t at)
{
    if (words.size() < at + 4)
        return std::nullopt;
    Area a;
    int* fields[] = { &a.x, &a.y, &a.width, &a.height };
    for (size_t i = 0; i < 4; ++i)
    {
        char* end = nullptr;
        *fields[i] = (int) std::strtol (words[at + i].c_str(), &end, 10);
        if (end == words[at + i].c_str() || *end != '\0')
            return std::nullopt;
    }
    return a;
}

// differing and patches-differing: <a.png> <b.png> [<area> [<bx> <by>]].
int printDiffering (const std::vector<std::string>& args, bool patches)
{
    if (args.size() != 2 && args.size() != 6 && args.size() != 8)
        return usage();
    const auto a = loadPng (args[0]);
    const auto b = loadPng (args[1]);
    if (! a || ! b)
    {
        std::fprintf (stderr, "could not read %s\n", (a ? args[1] : args[0]).c_str());
        return 1;
    }
    const auto area = args.size() > 2 ? areaFrom (args, 2) : std::optional<Area> (a->whole());
    if (! area)
        return usage();
    const int bx = args.size() == 8 ? std::atoi (args[6].c_str()) : area->x;
    const int by = args.size() == 8 ? std::atoi (args[7].c_str()) : area->y;
    if (! a->holds (*area) || ! b->holds ({ bx, by, area->width, area->height }))
    {
        std::fprintf (stderr, "the area %d %d %d %d is not inside both %s (%dx%d) and %s (%dx%d)\n", area->x, area->y,
                      area->width, area->height, args[0].c_str(), a->width, a->height, args[1].c_str(), b->width, b->height);
        return 1;
    }
    std::printf ("%ld\n", patches ? countPatchesDiffering (*a, *area, *b, bx, by) : countDiffering (*a, *area, *b, bx, by));
    return 0;
}

int printColourBounds (const std::vector<std::string>& args)
{
    if (args.size() != 5)
        return usage();
    const auto p = loadPng (args[0]);
    if (! p)
    {
        std::fprintf (stderr, "could not read %s\n", args[0].c_str());
        return 1;
    }
    const auto byte = [&args] (size_t i) { return (uint8_t) std::clamp (std::atoi (args[i].c_str()), 0, 255); };
    const auto bounds = colourBounds (*p, byte (1), byte (2), byte (3), std::atof (args[4].c_str()));
    if (! bounds)
    {
        std::fprintf (stderr, "no pixel of that colour in %s\n", args[0].c_str());
        return 1;
    }
    std::printf ("%d %d %d %d\n", bounds->x, bounds->y, bounds->width, bounds->height);
    return 0;
}

int settledPicture (const std::vector<std::string>& args)
{
    if (args.size() < 2 || (args.size() - 2) % 4 != 0)
        return usage();
    std::vector<Area> areas;
    for (size_t at = 2; at < args.size(); at += 4)
    {
        const auto a = areaFrom (args, at);
        if (! a)
            return usage();
        areas.push_back (*a);
    }
    return writeSettledPicture (std::strtoul (args[0].c_str(), nullptr, 0), areas, args[1].c_str(), false);
}

// settled-area <window> <x> <y> <w> <h> <out.png>: the area alone, once it stops changing.
int settledArea (const std::vector<std::string>& args)
{
    const auto area = areaFrom (args, 1);
    if (args.size() != 6 || ! area)
        return usage();
    return writeSettledPicture (std::strtoul (args[0].c_str(), nullptr, 0), { *area }, args[5].c_str(), true);
}

int picture (const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usage();
    const auto p = takePicture (std::strtoul (args[0].c_str(), nullptr, 0));
    if (! p || ! savePng (*p, args[1]))
    {
        std::fprintf (stderr, "could not take a picture of window %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}

// Commands on a recording: <rec> first.
int onRecording (const std::string& command, const std::vector<std::string>& args)
{
    if (args.empty())
        return usage();
    const auto r = loadOrSay (args[0].c_str());
    if (! r || r->samples.empty())
        return 1;
    const auto number = [&args] (size_t i) { return std::atof (args[i].c_str()); };

    if (command == "peak" && args.size() == 3)
    {
        std::printf ("%.1f\n", peakDb (frames (*r), number (1), number (2)));
        return 0;
    }
    if (command == "pitch-range" && args.size() == 3)
        return printPitchRange (*r, number (1), number (2));
    if (command == "sounding-peak" && (args.size() == 2 || args.size() == 4))
        return printSoundingLevel (*r, args[1], args.size() == 4 ? number (2) : 0.0, args.size() == 4 ? number (3) : 1.0,
                                   false);
    if (command == "sounding-low" && args.size() == 4)
        return printSoundingLevel (*r, args[1], number (2), number (3), true);
    if (command == "release" && args.size() == 2)
        return checkRelease (*r, number (1));
    if (command == "lone-step" && args.size() == 2)
        return checkLoneStep (*r, args[1]);
    if (command == "clicks" && (args.size() == 1 || args.size() == 2))
        return printClicks (*r, args.size() == 2 ? std::atoi (args[1].c_str()) : 0);
    if (command == "sweep" && (args.size() == 2 || (args.size() == 3 && args[2] == "--unbroken")))
        return checkSweep (*r, args[1], args.size() == 3);
    return usage();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args (argv + 2, argv + argc);

    if (command == "above" && args.size() == 2)
        return std::atof (argv[2]) > std::atof (argv[3]) ? 0 : 1;
    if (command == "minus" && args.size() == 2)
    {
        std::printf ("%.1f\n", std::atof (argv[2]) - std::atof (argv[3]));
        return 0;
    }
    if (command == "take-decision")
        return printTakeDecision (args);
    if (command == "cpu" && args.size() == 2)
        return measureCpu (argv[2], std::atof (argv[3]));
    if (command == "wm-atoms")
        return registerWindowManagerAtoms();
    if (command == "menus" && (args.empty() || (args.size() == 2 && args[0] == "--in")))
        return printShownMenus (args.empty() ? 0 : std::strtoul (argv[3], nullptr, 0));
    if (command == "wait-drawn" && args.size() == 3)
        return waitUntilDrawn (std::strtoul (argv[2], nullptr, 0), std::atoi (argv[3]), std::atoi (argv[4]));

    if (command == "record")
        return record (args);
    if (command == "picture")
        return picture (args);
    if (command == "settled")
        return settledPicture (args);
    if (command == "settled-area")
        return settledArea (args);
    if (command == "wait-changed" && args.size() == 4)
        return waitChangedFrom (std::strtoul (argv[2], nullptr, 0), argv[3], std::atol (argv[4]), argv[5]);
    if (command == "differing" || command == "patches-differing")
        return printDiffering (args, command == "patches-differing");
    if (command == "colour-bounds")
        return printColourBounds (args);
    if ((command == "layout" && args.empty()) || (command == "session" && args.size() == 1))
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return command == "layout" ? printLayout() : printSession (argv[2]);
    }
    if (command == "peak" || command == "pitch-range" || command == "sounding-peak" || command == "sounding-low"
        || command == "release" || command == "lone-step" || command == "clicks"
        || command == "sweep")
        return onRecording (command, args);
    return usage();
}
