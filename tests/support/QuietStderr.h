#pragma once

#include <cstdio>
#include <unistd.h>

namespace testsupport
{
// The standalone holder opens the audio devices; on a machine without them the sound servers'
// client libraries complain on stderr. Keeps the test log readable for the object's life.
struct QuietStderr
{
    QuietStderr()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        if (auto* devNull = std::fopen ("/dev/null", "w"))
        {
            ::dup2 (::fileno (devNull), 2);
            std::fclose (devNull);
        }
    }

    ~QuietStderr()
    {
        std::fflush (stderr);
        if (saved >= 0)
        {
            ::dup2 (saved, 2);
            ::close (saved);
        }
    }

    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

    int saved = -1;
};
} // namespace testsupport
