// Reads a mono recording of raw 32-bit floats and prints, for every 20 ms frame, the frame's RMS
// level and the pitch found by autocorrelation (0 where the frame is too quiet or has no clear
// period). The end-to-end script judges the table with awk, so this program only measures.
//
//   tolvane_e2e_analyse <file.f32> <sample rate> [frame step in seconds, 0.02 when left out]
//
// Output: one line per frame, "time_s rms_db f0_hz". A finer step finds the moment a sound
// begins more closely: the first frame with a clear period then holds only its first periods.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kFrameSeconds = 0.02;
constexpr double kWindowSeconds = 0.04;
constexpr double kMinHz = 40.0;
constexpr double kMaxHz = 2500.0;
constexpr double kSilentDb = -60.0;
// A period counts only when the normalised autocorrelation at its lag is at least this high.
constexpr double kMinClarity = 0.6;

std::vector<float> readRaw (const char* path)
{
    std::vector<float> samples;
    if (FILE* f = std::fopen (path, "rb"))
    {
        float buffer[4096];
        size_t n = 0;
        while ((n = std::fread (buffer, sizeof (float), 4096, f)) > 0)
            samples.insert (samples.end(), buffer, buffer + n);
        std::fclose (f);
    }
    return samples;
}

double rmsDb (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    const double rms = std::sqrt (sum / (double) std::max<size_t> (n, 1));
    return rms > 0.0 ? 20.0 * std::log10 (rms) : -200.0;
}

// The first lag after the correlation has dipped whose normalised value is a local peak above
// kMinClarity, refined by a parabola through its neighbours.
double pitchHz (const float* x, size_t n, double rate)
{
    const size_t minLag = (size_t) (rate / kMaxHz);
    const size_t maxLag = std::min ((size_t) (rate / kMinHz), n / 2);
    if (maxLag <= minLag + 2)
        return 0.0;

    std::vector<double> r (maxLag + 2, 0.0);
    double energy = 0.0;
    for (size_t i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    if (energy <= 0.0)
        return 0.0;

    for (size_t lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, e1 = 0.0, e2 = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
        {
            sum += (double) x[i] * x[i + lag];
            e1 += (double) x[i] * x[i];
            e2 += (double) x[i + lag] * x[i + lag];
        }
        r[lag] = (e1 > 0.0 && e2 > 0.0) ? sum / std::sqrt (e1 * e2) : 0.0;
    }

    bool dipped = false;
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag)
    {
        if (r[lag] < 0.3)
            dipped = true;
        if (dipped && r[lag] >= kMinClarity && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denom = a - 2.0 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return rate / ((double) lag + shift);
        }
    }
    return 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s <file.f32> <sample rate> [frame step in seconds]\n", argv[0]);
        return 2;
    }
    const double rate = std::atof (argv[2]);
    const double step = argc == 4 ? std::atof (argv[3]) : kFrameSeconds;
    const auto samples = readRaw (argv[1]);
    if (rate <= 0.0 || samples.empty())
    {
        std::fprintf (stderr, "no samples in %s\n", argv[1]);
        return 1;
    }

    const size_t hop = (size_t) (rate * step);
    if (hop == 0)
    {
        std::fprintf (stderr, "the frame step %g s is shorter than a sample\n", step);
        return 2;
    }
    const size_t window = (size_t) (rate * kWindowSeconds);
    for (size_t start = 0; start + window <= samples.size(); start += hop)
    {
        const double db = rmsDb (samples.data() + start, window);
        const double f0 = db > kSilentDb ? pitchHz (samples.data() + start, window, rate) : 0.0;
        std::printf ("%.3f %.1f %.1f\n", (double) start / rate, db, f0);
    }
    return 0;
}
