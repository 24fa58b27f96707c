#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace testsupport
{
// Runs `work` on a thread of its own and waits for it at most `seconds`. A hang is then a failed
// test, not a stuck run: the thread is left behind, owning everything `work` captured, and ends
// with the test process.
inline bool finishesWithin (double seconds, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread ([done, work = std::move (work)] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for (std::chrono::duration<double> (seconds)) == std::future_status::ready;
}
} // namespace testsupport
