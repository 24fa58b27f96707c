#pragma once

#include <juce_graphics/juce_graphics.h>

// Window events put straight into Xlib's queue of the framework's own display connection, as a
// round trip to the server leaves them: received, but not yet seen by the event loop, which only
// wakes for new bytes on the connection. The X headers stay in the one file that needs them.
namespace queuedevents
{
// Sends the window an exposure of `physicalArea` (window pixels) and waits for the server, so
// that the event lies in Xlib's queue. False without a display connection.
bool queueExposure (void* nativeWindowHandle, juce::Rectangle<int> physicalArea);

// Events in Xlib's queue that nobody has taken yet.
int eventsQueued();

// Takes the window's exposures out of that queue and says how many there were. Only they tell
// whether an exposure was left waiting: other events (such as the server's notice that a
// shared-memory image was drawn) may arrive after any paint.
int takeExposuresQueued (void* nativeWindowHandle);
} // namespace queuedevents
