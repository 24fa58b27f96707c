#pragma once

// What the X server holds for the framework's own display connection. The X headers stay in the
// one file that needs them.
namespace serverautorepeat
{
// Whether the server sends a held key to this connection as presses alone (detectable
// auto-repeat). False without a display connection.
bool detectableAutoRepeatSet();
} // namespace serverautorepeat
