#pragma once

// The transistor sound and the slot record as lists of numbers, so that tests compare whole
// records and name the field that differs; and transistor sounds whose every setting differs
// from its default, so that a setting a copy leaves out shows.

#include "engine/SirenData.h"

#include <vector>

namespace testsupport
{
// Every transistor setting, in the order of its table.
inline std::vector<double> valuesOf (const TransistorSettings& s)
{
    std::vector<double> values;
    for (const auto& f : transistorFields)
        values.push_back (f.setting.get (s));
    return values;
}

// The voice's transistor settings, in the order of the table.
inline std::vector<double> valuesOf (const DubSirenSynth& synth)
{
    return valuesOf (TransistorSettings::load (synth));
}

// Every field of a slot record: its own in declaration order, then its transistor sound's.
inline std::vector<double> fieldsOf (const SlotSnapshot& s)
{
    std::vector<double> values { (double) s.valid,    s.pitch,        s.rate,          s.depth,
                                 s.tone,              s.porta,        s.decayTime,     s.delaySend,
                                 s.reverbSend,        s.volume,       s.tremRate,      s.tremDepth,
                                 (double) s.modFlags, (double) s.wave, (double) s.lfoWave, (double) s.mode,
                                 (double) s.subOn,    (double) s.lfo2On, s.lfo2Rate,   s.lfo2Depth,
                                 (double) s.lfoRetrig, s.lfoStartPh,  (double) s.engine };
    for (double v : valuesOf (static_cast<const TransistorSettings&> (s)))
        values.push_back (v);
    return values;
}

// A transistor sound inside every range whose settings all differ from their defaults; the
// numbers also differ from one k to the next (0..3) wherever the range leaves room.
inline TransistorSettings distinctSound (int k)
{
    TransistorSettings s;
    for (size_t i = 0; i < numTransistorFields; ++i)
    {
        const auto& f = transistorFields[i];
        const double lo = f.range.lo, hi = f.range.hi;
        if (f.kind == TransistorField::Kind::whole)
        {
            // The values of the range but the default, taken in turn.
            std::vector<double> others;
            for (double v = lo; v <= hi; v += 1.0)
                if (v != f.byDefault())
                    others.push_back (v);
            f.setting.set (s, others[(size_t) k % others.size()]);
        }
        else
        {
            const double fraction = 0.21 + 0.17 * (double) k + 0.013 * (double) i;
            f.setting.set (s, (float) (lo + (hi - lo) * fraction));
        }
    }
    return s;
}
} // namespace testsupport
