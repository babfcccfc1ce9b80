#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test
{
    // Ends the test program when a call has not returned in time, naming it,
    // rather than holding the suite until ctest gives up. Generous: a hang
    // guard, not a timing check.
    class HangGuard
    {
    public:
        explicit HangGuard (std::string whatToName, std::chrono::seconds limitToUse = std::chrono::seconds (60))
            : what (std::move (whatToName)),
              limit (limitToUse),
              watcher ([this]
                       {
                           std::unique_lock<std::mutex> lock (mutex);
                           if (! done.wait_for (lock, limit, [this] { return finished; }))
                           {
                               std::fprintf (stderr, "%s did not return within %d s\n", what.c_str(), static_cast<int> (limit.count()));
                               std::_Exit (EXIT_FAILURE);
                           } })
        {
        }

        ~HangGuard()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }
            done.notify_one();
            watcher.join();
        }

    private:
        std::string what;
        std::chrono::seconds limit;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread watcher;
    };
} // namespace velmora::test
