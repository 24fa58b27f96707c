/*
 * Reads a WAV recording into float channels and reduces it to a track of frames: each frame is an
 * RMS level and, where the frame is loud enough, an autocorrelation pitch. The other functions are
 * queries over such a track. frames() calls rmsDb and pitchHz on each window. sweepBottom and
 * fineTrack call frames() again with finer steps over the same samples, and pitchJumps and
 * sweepTops read the sweep's turns from a fine track.
 */
#include "Recording.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace e2e
{
namespace
{
// Sets the shortest lag searched: at 48 kHz, 48000 / 2500 gives 19 samples.
constexpr double kMaxHz = 2500.0;
// Frames quieter than this get no pitch, and silentAfter counts them as silence.
constexpr double kSilentDb = -60.0;
// A period counts only when the normalised autocorrelation at its lag is at least this high.
constexpr double kMinClarity = 0.6;

double rmsDb (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    // Taking at least one sample keeps an empty window from dividing by zero. Pure silence returns
    // -200 dB rather than minus infinity, and an RMS of 0.1 gives -20 dB.
    const double rms = std::sqrt (sum / (double) std::max<size_t> (n, 1));
    return rms > 0.0 ? 20.0 * std::log10 (rms) : -200.0;
}

// The first lag after the correlation has dipped whose normalised value is a local peak above
// kMinClarity, refined by a parabola through its neighbours.
double pitchHz (const float* x, size_t n, double rate, double lowestHz)
{
    const size_t minLag = (size_t) (rate / kMaxHz);
    // The longest lag is the period of lowestHz, capped at half the window so each lag still
    // correlates at least half the samples. A default 40 ms window at 48 kHz is 1920 samples; 40
    // Hz would need a lag of 1200, so the cap of 960 applies.
    const size_t maxLag = std::min ((size_t) (rate / lowestHz), n / 2);
    if (maxLag <= minLag + 2)
        return 0.0;

    // One lag beyond maxLag is computed so that the peak test and the parabola can read r[lag + 1]
    // at the last lag.
    std::vector<double> r (maxLag + 2, 0.0);
    for (size_t lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, e1 = 0.0, e2 = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
        {
            sum += (double) x[i] * x[i + lag];
            e1 += (double) x[i] * x[i];
            e2 += (double) x[i + lag] * x[i + lag];
        }
        // Dividing by both parts' energies keeps r within -1..1 whatever the level; a part with no
        // energy reads 0.
        r[lag] = (e1 > 0.0 && e2 > 0.0) ? sum / std::sqrt (e1 * e2) : 0.0;
    }

    bool dipped = false;
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag)
    {
        // The short lags near 0 correlate highly by themselves, so a dip below 0.3 is required
        // first to keep that shoulder from counting as a period.
        if (r[lag] < 0.3)
            dipped = true;
        if (dipped && r[lag] >= kMinClarity && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denom = a - 2.0 * b + c;
            // The vertex of the parabola through the three values moves the lag by up to half a
            // sample. With a = 0.7, b = 0.9 and c = 0.8, denom is -0.3 and shift is 0.167, so lag
            // 100 at 48 kHz reads 48000 / 100.167, about 479 Hz.
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return rate / ((double) lag + shift);
        }
    }
    return 0.0;
}
} // namespace

std::optional<Recording> Recording::load (const std::string& path)
{
    // A relative path is taken from the working directory.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    juce::WavAudioFormat wav;
    // The reader takes the stream over, hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return std::nullopt;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    Recording r;
    r.rate = reader->sampleRate;
    // Only the first two channels are kept; any further ones are dropped.
    r.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    if (buffer.getNumChannels() > 1)
        r.second.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    return r;
}

std::vector<Frame> frames (const Recording& r, double step, double window, double lowestHz)
{
    std::vector<Frame> out;
    // At 48 kHz the defaults give a hop of 960 and a window of 1920 samples. A trailing stretch
    // shorter than a window yields no frame.
    const size_t hop = (size_t) (r.rate * step);
    const size_t length = (size_t) (r.rate * window);
    if (hop == 0 || length == 0)
        return out;
    for (size_t start = 0; start + length <= r.samples.size(); start += hop)
    {
        Frame f;
        f.time = (double) start / r.rate;
        f.db = rmsDb (r.samples.data() + start, length);
        f.hz = f.db > kSilentDb ? pitchHz (r.samples.data() + start, length, r.rate, lowestHz) : 0.0;
        out.push_back (f);
    }
    return out;
}

double peakDb (const std::vector<Frame>& f, double from, double to)
{
    double peak = -200.0;
    bool any = false;
    for (const auto& x : f)
        if (x.time >= from && x.time < to && (! any || x.db > peak))
        {
            peak = x.db;
            any = true;
        }
    return peak;
}

std::optional<Frame> firstAbove (const std::vector<Frame>& f, double db, double from)
{
    for (const auto& x : f)
        if (x.time >= from && x.db > db)
            return x;
    return std::nullopt;
}

std::optional<double> lastAbove (const std::vector<Frame>& f, double db)
{
    std::optional<double> t;
    for (const auto& x : f)
        if (x.db > db)
            t = x.time;
    return t;
}

std::optional<double> silentAfter (const std::vector<Frame>& f, double from)
{
    std::optional<double> t;
    for (const auto& x : f)
    {
        if (x.time < from)
            continue;
        // Only the last run of silent frames counts: a louder frame clears the time found, so a
        // track that ends above -60 dB gives none.
        if (x.db < kSilentDb)
        {
            if (! t)
                t = x.time;
        }
        else
        {
            t.reset();
        }
    }
    return t;
}

PitchRange pitchRange (const std::vector<Frame>& f, double from, double to)
{
    PitchRange range;
    bool any = false;
    for (const auto& x : f)
    {
        // When no frame passes these tests, lo and hi both stay 0.
        if (x.time < from || x.time >= to || x.db <= -40.0 || x.hz < 150.0)
            continue;
        range.lo = any ? std::min (range.lo, x.hz) : x.hz;
        range.hi = any ? std::max (range.hi, x.hz) : x.hz;
        any = true;
    }
    return range;
}

double sweepBottom (const Recording& r, const std::vector<Frame>& f)
{
    const auto start = firstAbove (f, -60.0);
    if (! start)
        return 0.0;
    Recording head;
    head.rate = r.rate;
    // The head runs from the recording's start to 140 ms after the first frame above -60 dB, so
    // the fine frames see the sweep's first moments.
    const auto end = std::min (r.samples.size(), (size_t) ((start->time + 0.14) * r.rate));
    head.samples.assign (r.samples.begin(), r.samples.begin() + (std::ptrdiff_t) end);

    std::vector<double> clear;
    // Uses the default 40 ms windows in 2 ms steps.
    for (const auto& x : frames (head, 0.002))
        if (x.hz >= 150.0 && clear.size() < 3)
            clear.push_back (x.hz);
    if (clear.size() < 3)
        return 0.0;
    const double a = clear[0], b = clear[1], c = clear[2];
    // The two tests pick the median value of the three readings. For 270, 276 and 281 Hz, a fails
    // because (270 - 276) * (281 - 270) < 0, and b passes because (276 - 270) * (281 - 276) >= 0.
    if ((a - b) * (c - a) >= 0.0)
        return a;
    if ((b - a) * (c - b) >= 0.0)
        return b;
    return c;
}

std::vector<Frame> fineTrack (const Recording& r)
{
    return frames (r, 0.001, 0.010, 200.0);
}

std::vector<double> pitchJumps (const std::vector<Frame>& track, double from, double to, double dropHz,
                                double withinSeconds)
{
    std::vector<double> jumps;
    for (size_t i = 0; i < track.size(); ++i)
    {
        const auto& a = track[i];
        // Only frames with a pitch inside the range start a look-ahead; the frame the look-ahead
        // finds may lie past `to`.
        if (a.time < from || a.time > to || a.hz <= 0.0)
            continue;
        for (size_t j = i + 1; j < track.size() && track[j].time - a.time <= withinSeconds; ++j)
        {
            const auto& b = track[j];
            if (b.hz > 0.0 && a.hz - b.hz > dropHz)
            {
                // A fall found within 0.1 s of the last recorded one is taken as the same snap.
                // Several frames ahead of one snap find the same low frame, so they give only one
                // time.
                if (jumps.empty() || b.time - jumps.back() > 0.1)
                    jumps.push_back (b.time);
                break;
            }
        }
    }
    return jumps;
}

std::vector<double> sweepTops (const std::vector<Frame>& track, double from, double to, double aboveHz)
{
    std::vector<double> tops;
    bool inside = false;
    double topTime = 0.0, topHz = 0.0, lastAbove = 0.0;
    for (const auto& f : track)
    {
        if (f.time < from || f.time > to)
            continue;
        // A frame above aboveHz opens a stretch, or inside a stretch moves its top to a higher
        // frame.
        if (f.hz > aboveHz)
        {
            if (! inside || f.hz > topHz)
            {
                topTime = f.time;
                topHz = f.hz;
            }
            inside = true;
            lastAbove = f.time;
        }
        else if (inside && (f.hz > 0.0 || f.time - lastAbove > 0.005))
        {
            tops.push_back (topTime);
            inside = false;
        }
    }
    // A stretch still above at the end may not have reached its top.
    return tops;
}
} // namespace e2e
