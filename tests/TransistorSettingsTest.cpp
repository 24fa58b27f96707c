// The transistor sound's table: each row reaches its own member and its own atomic, and a sound
// kept in range keeps every field inside its own.

#include "engine/SirenData.h"
#include "support/SoundFields.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

using testsupport::valuesOf;

TEST (TransistorSettings, EachRowReachesItsOwnMemberAndItsOwnAtomic)
{
    const auto sound = testsupport::distinctSound (0);
    const auto defaults = valuesOf (TransistorSettings {});

    std::set<std::string> names;
    for (size_t i = 0; i < numTransistorFields; ++i)
    {
        const auto& f = transistorFields[i];
        SCOPED_TRACE (f.name);
        EXPECT_TRUE (names.insert (f.name).second) << "two rows store under one name";

        // One setting changed changes that row alone: no other row reaches the same member.
        TransistorSettings one;
        f.setting.set (one, f.setting.get (sound));
        auto expected = defaults;
        expected[i] = f.setting.get (sound);
        EXPECT_EQ (valuesOf (one), expected);

        // Stored into a voice and loaded back, it is the same sound: no two rows reach one atomic.
        DubSirenSynth synth;
        one.store (synth);
        EXPECT_EQ (valuesOf (synth), expected);
    }
}

// For every field: a number that is not finite takes the default, one outside the range the
// nearest end, one inside stays; the other fields are left as they were.
TEST (TransistorSettings, KeptInRangeTouchesOnlyWhatIsOutside)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto inside = testsupport::distinctSound (1);

    for (size_t i = 0; i < numTransistorFields; ++i)
    {
        const auto& f = transistorFields[i];
        const double lo = f.range.lo, hi = f.range.hi;
        const bool whole = f.kind == TransistorField::Kind::whole;

        struct Case
        {
            double given, kept;
        };
        std::vector<Case> cases = { { lo, lo }, { hi, hi }, { f.setting.get (inside), f.setting.get (inside) } };
        if (whole)
            cases.insert (cases.end(), { { lo - 7.0, lo }, { hi + 99.0, hi } });
        else
            cases.insert (cases.end(), { { nan, f.byDefault() }, { inf, f.byDefault() }, { -inf, f.byDefault() },
                                         { -1.0e30, lo }, { lo - 1.0, lo }, { hi * 2.0 + 1.0, hi }, { 1.0e30, hi } });

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << f.name << " given " << c.given);
            auto given = inside;
            f.setting.set (given, c.given);
            auto expected = valuesOf (inside);
            expected[i] = c.kept;
            EXPECT_EQ (valuesOf (given.keptInRange()), expected);
        }
    }
}

TEST (TransistorSettings, FactoryRowsAreFoundByTheirExactName)
{
    const struct
    {
        const char* name;
        int index;
    } cases[] = { { "CLASSIC WAIL", 0 }, { "BELLS ONE", 1 }, { "PULSE WAVE HI", 22 }, { "PURE TONE MID", 26 },
                  { "classic wail", -1 }, { "CLASSIC WAIL ", -1 }, { "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (transistorPresetIndex (c.name), c.index) << '"' << c.name << '"';
}
