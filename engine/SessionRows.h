#pragma once

#include "engine/FieldAccess.h"
#include "engine/SafeXml.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The rows a session document's elements are written and read with: one row per attribute,
// naming the attribute, the rule that turns its text into a value, and the engine field the
// value comes from and goes to. The writer and the reader walk the same rows.
namespace session
{
using fields::Access;
using fields::field;
using fields::storedBy;

//==============================================================================
// Reading

// A double narrowed to float without turning a large finite number into infinity.
inline float narrowToFloat (double d) noexcept
{
    if (d > (double) FLT_MAX)
        return FLT_MAX;
    if (d < -(double) FLT_MAX)
        return -FLT_MAX;
    return (float) d;
}

// Leading integer of a text: optional blanks, an optional minus sign, then digits; no digits
// read as 0. Saturates instead of wrapping, so an absurd number never lands inside a range.
inline int64_t leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    constexpr int64_t limit = (int64_t) 1 << 40;
    int64_t v = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (v < limit)
            v = v * 10 + (int64_t) (c - '0');

    return negative ? -v : v;
}

inline int32_t toInt32 (int64_t v) noexcept
{
    return (int32_t) juce::jlimit ((int64_t) std::numeric_limits<int32_t>::min(),
                                   (int64_t) std::numeric_limits<int32_t>::max(), v);
}

// Attribute access with the document's rules: a missing attribute, and a number that is not
// finite, take the default; text that does not start with a number reads as 0.
struct Attributes
{
    const juce::XmlElement& e;

    float real (const char* name, float def) const
    {
        if (! e.hasAttribute (name))
            return def;
        const double d = SafeXml::numberAttribute (e, name, 0.0);
        return std::isfinite (d) ? narrowToFloat (d) : def;
    }

    float real (const char* name, float def, float lo, float hi) const
    {
        return juce::jlimit (lo, hi, real (name, def));
    }

    int64_t wideInteger (const char* name, int64_t def) const
    {
        return e.hasAttribute (name) ? leadingInteger (e.getStringAttribute (name)) : def;
    }

    int32_t integer (const char* name, int32_t def) const
    {
        return toInt32 (wideInteger (name, def));
    }

    int32_t integer (const char* name, int32_t def, int32_t lo, int32_t hi) const
    {
        return (int32_t) juce::jlimit ((int64_t) lo, (int64_t) hi, wideInteger (name, def));
    }

    bool flag (const char* name, bool def) const { return e.getBoolAttribute (name, def); }
};

// A value range of a row that is read with one.
struct Span
{
    float lo, hi;
};

constexpr int32_t modFlagsMask = 7;  // modulation to pitch, filter and level

//==============================================================================
// Writing

// A field that is not a finite number is left out, so the reader gives it its default; the
// framework's number writer must never see one.
inline void setReal (juce::XmlElement& e, const char* name, float v)
{
    if (std::isfinite (v))
        e.setAttribute (name, (double) v);
}
inline void setFlag (juce::XmlElement& e, const char* name, bool v) { e.setAttribute (name, v ? 1 : 0); }

//==============================================================================
// One row per attribute: its name, how the reader turns the text into a value, and the field
// it comes from and goes to. The writer and the reader walk the same rows in the same order,
// which is the order of the attributes in the document and the order in which the reader
// stores the values and runs the engine's updates.

enum class Kind
{
    real,      // a float; the default when missing or not finite, then the range if it has one
    integer,   // leading integer of the text, then the range if it has one, else saturated to 32 bits
    modFlags,  // an integer holding only the three modulation destination bits
    flag,      // the framework's boolean reading
    fixed      // always written as `def` and never read: the row's store runs regardless
};

struct Rule
{
    Kind kind;
    double def;  // every float, int32 and bool is exact in a double
    double lo = 0.0, hi = 0.0;
    bool ranged = false;
};

constexpr Rule real (float def) { return { Kind::real, def }; }
constexpr Rule real (float def, float lo, float hi) { return { Kind::real, def, lo, hi, true }; }
constexpr Rule real (float def, Span r) { return real (def, r.lo, r.hi); }
constexpr Rule integer (int32_t def) { return { Kind::integer, (double) def }; }
constexpr Rule integer (int32_t def, int32_t lo, int32_t hi) { return { Kind::integer, (double) def, (double) lo, (double) hi, true }; }
constexpr Rule modFlags (int32_t def) { return { Kind::modFlags, (double) def }; }
constexpr Rule flag (bool def) { return { Kind::flag, def ? 1.0 : 0.0 }; }
constexpr Rule alwaysZero() { return { Kind::fixed, 0.0 }; }

inline double readValue (const Attributes& a, const char* name, const Rule& r)
{
    switch (r.kind)
    {
        case Kind::real:
            return r.ranged ? a.real (name, (float) r.def, (float) r.lo, (float) r.hi) : a.real (name, (float) r.def);
        case Kind::integer:
            return r.ranged ? a.integer (name, (int32_t) r.def, (int32_t) r.lo, (int32_t) r.hi)
                            : a.integer (name, (int32_t) r.def);
        case Kind::modFlags: return a.integer (name, (int32_t) r.def) & modFlagsMask;
        case Kind::flag: return a.flag (name, r.def != 0.0) ? 1.0 : 0.0;
        case Kind::fixed: break;
    }
    return r.def;
}

// The same field, read with the others and stored by the element's finishing step.
template <typename Target>
constexpr Access<Target> storedLast (Access<Target> a) { return { a.get, nullptr }; }

template <typename Target>
struct Row
{
    Row (const char* n, Rule r, Access<Target> f, void (*after) (Target&) = nullptr,
         double (*keptValue) (const Target&) = nullptr)
        : name (n), rule (r), field (f), then (after), kept (keptValue)
    {
    }

    const char* name;
    Rule rule;
    Access<Target> field;
    void (*then) (Target&);  // the update the engine needs once the field is stored
    // What the writer keeps, for a field that a held gesture moves while it acts: the value the
    // performer set, which the field holds again once the gesture ends. Null: the field itself.
    double (*kept) (const Target&);

    double written (const Target& t) const { return kept != nullptr ? kept (t) : field.get (t); }
};

template <typename Target>
struct Rows
{
    const Row<Target>* first;
    size_t count;

    template <size_t n>
    Rows (const Row<Target> (&rows)[n]) : first (rows), count (n) {}
    Rows (const std::vector<Row<Target>>& rows) : first (rows.data()), count (rows.size()) {}

    const Row<Target>* begin() const { return first; }
    const Row<Target>* end() const { return first + count; }
};

template <typename Target>
inline void writeRows (juce::XmlElement& e, const Target& t, Rows<Target> rows)
{
    for (const auto& row : rows)
    {
        switch (row.rule.kind)
        {
            case Kind::real: setReal (e, row.name, (float) row.written (t)); break;
            case Kind::integer:
            case Kind::modFlags: e.setAttribute (row.name, (int) row.written (t)); break;
            case Kind::flag: setFlag (e, row.name, row.written (t) != 0.0); break;
            case Kind::fixed: e.setAttribute (row.name, (int) row.rule.def); break;
        }
    }
}

// The values read for an element's rows, for the rows its finishing step stores.
template <typename Target>
struct ReadValues
{
    Rows<Target> rows;
    std::vector<double> values;

    double operator[] (const char* name) const
    {
        for (size_t i = 0; i < rows.count; ++i)
            if (std::strcmp (rows.first[i].name, name) == 0)
                return values[i];
        jassertfalse;  // a finishing step names a row its table does not have
        return 0.0;
    }
};

template <typename Target>
ReadValues<Target> readRows (const juce::XmlElement& e, Target& t, Rows<Target> rows)
{
    const Attributes a { e };
    ReadValues<Target> read { rows, {} };
    read.values.reserve (rows.count);
    for (const auto& row : rows)
    {
        const double v = readValue (a, row.name, row.rule);
        read.values.push_back (v);
        if (row.field.set != nullptr)
            row.field.set (t, v);
        if (row.then != nullptr)
            row.then (t);
    }
    return read;
}
} // namespace session
