#pragma once

#include <atomic>
#include <cstdint>

// An engine field named once, as a path of members from its owner (the processor's synth, then
// the synth's pitch), and reached through two plain functions: one that loads it and one that
// stores it. The tables of settings hold these, so that one row both writes a field out and reads
// it back. Every float, int32 and bool goes through the double they carry unchanged.
namespace fields
{
inline double loaded (float f) { return f; }
inline double loaded (int32_t f) { return f; }
inline double loaded (bool f) { return f ? 1.0 : 0.0; }
template <typename T>
inline double loaded (const std::atomic<T>& f) { return loaded (f.load()); }

inline void storeTo (float& f, double v) { f = (float) v; }
inline void storeTo (int32_t& f, double v) { f = (int32_t) v; }
inline void storeTo (bool& f, double v) { f = v != 0.0; }
template <typename T>
inline void storeTo (std::atomic<T>& f, double v)
{
    T value {};
    storeTo (value, v);
    f.store (value);
}

// How a table reaches a field. A table may leave `set` null for a field it stores another way.
template <typename Target>
struct Access
{
    double (*get) (const Target&);
    void (*set) (Target&, double);
};

template <typename Member>
struct ClassOf;
template <typename Class, typename Field>
struct ClassOf<Field Class::*>
{
    using type = Class;
};

// A field reached through a path of members, e.g. the processor's synth, then its pitch.
template <auto first, auto... rest>
struct Path
{
    using Target = typename ClassOf<decltype (first)>::type;
    static double get (const Target& t) { return loaded (((t.*first) .* ... .*rest)); }
    static void set (Target& t, double v) { storeTo (((t.*first) .* ... .*rest), v); }
};

template <auto... path>
constexpr Access<typename Path<path...>::Target> field { &Path<path...>::get, &Path<path...>::set };

// The same field, stored by a function that keeps what depends on it in step.
template <typename Target>
constexpr Access<Target> storedBy (Access<Target> a, void (*set) (Target&, double)) { return { a.get, set }; }
} // namespace fields
