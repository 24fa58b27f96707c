#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What one input of each fuzz target does, and the rules it must keep. The libFuzzer targets
// (tests/fuzz/) and the ordinary test run (which replays the committed corpus) call the same
// functions. Each returns an empty text when every rule held, else which rule broke.
namespace fuzzinputs
{
// Any text through SafeXml: a document it accepts is one the framework's reader reads, no
// deeper than the nesting bound.
std::string checkXmlText (const std::uint8_t* data, std::size_t size);

// A session block into a fresh processor: the load returns, the processor then renders finite
// samples none of which is above the limiter's ceiling in force, writes nothing non-finite,
// keeps the limiter ceiling inside (0, 1] and exactly the known host parameters, and its own
// session reads back to itself.
std::string checkSessionDocument (const std::uint8_t* data, std::size_t size);

// The bytes as a host's calls: sample rate and block size, MIDI bytes, host parameter values of
// any bit pattern, blocks of 0 to 4096 samples and 0 to 4 channels, timer ticks, programs and
// session round trips. Every sample rendered and every parameter value stays finite, and no
// sample is above the limiter's ceiling in force.
std::string checkHostStream (const std::uint8_t* data, std::size_t size);

// A preset file read by a panel built over a fresh processor's engine objects. The first byte
// picks the kind (siren, echo, reverb), the reader (the LOAD chooser's or the menu's, the menu
// answered with the file as the preset folder lists it) and how the panel starts (from a
// factory sound, the echo synced to a tempo, the file read twice); the rest is the file. The
// read returns, every engine field the readers write is finite and inside the range the
// instrument's own writers produce, and the processor then renders finite samples inside the
// limiter's ceiling in force.
std::string checkPresetFile (const std::uint8_t* data, std::size_t size);
} // namespace fuzzinputs
