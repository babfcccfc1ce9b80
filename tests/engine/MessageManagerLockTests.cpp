#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

// The message thread gives a MessageManager::Lock to the thread that asked for it by marking
// it gained and then signalling the lock's event. A thread that finds the mark before that
// signal has returned may release and delete the lock while the message thread is still
// inside its event. Left alone that window is a few hundred nanoseconds wide and almost
// never met, so two hooks hold it open while the test runs: the asking thread, having
// posted its message, waits until the message thread is signalling, and so finds the lock
// gained without waiting on its event; the message thread, signalling, waits until a lock
// has been deleted. With the fix the deletion waits for the message thread instead, and
// the message thread's wait runs out after a few milliseconds.
namespace
{
    std::atomic<bool> windowHeldOpen { false };
    thread_local bool takingTheLock = false;
    std::atomic<int> signalsHeld { 0 };
    std::atomic<int> locksDeleted { 0 };

    constexpr auto waitForTheSignal = 100ms;
    constexpr auto waitForTheDeletion = 5ms;

    template <typename Condition>
    void waitUntil (Condition condition, std::chrono::microseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;

        while (! condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }

    template <typename Function>
    Function nextDefinition (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
} // namespace

// The one byte a posted message writes to wake the message thread.
extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    static const auto realWrite = nextDefinition<ssize_t (*) (int, const void*, size_t)> ("write");

    if (! (takingTheLock && windowHeldOpen.load()))
        return realWrite (fd, data, size);

    const auto held = signalsHeld.load();
    const auto written = realWrite (fd, data, size);
    waitUntil ([held]
               { return signalsHeld.load() > held; },
               waitForTheSignal);
    return written;
}

// What a juce::WaitableEvent's signal wakes its waiters with. Defined here so that the
// framework's calls bind to it; it forwards to the library's own.
void std::condition_variable::notify_all() noexcept
{
    static const auto realNotifyAll = nextDefinition<void (*) (std::condition_variable*)> ("_ZNSt18condition_variable10notify_allEv");

    if (windowHeldOpen.load() && juce::MessageManager::existsAndIsCurrentThread())
    {
        const auto deleted = locksDeleted.load();
        ++signalsHeld;
        waitUntil ([deleted]
                   { return locksDeleted.load() > deleted; },
                   waitForTheDeletion);
    }

    realNotifyAll (this);
}

namespace
{
    // Each kind takes the message thread's lock on the heap and returns what releases and
    // deletes it in one go.
    struct LockKind
    {
        const char* name;
        std::function<std::function<void()>()> take;
    };

    const LockKind lockKinds[] {
        { "MessageManager::Lock, entered",
          []
          {
              auto* lock = new juce::MessageManager::Lock();
              lock->enter();
              return std::function<void()> ([lock]
                                            { delete lock; });
          } },
        { "MessageManagerLock",
          []
          {
              auto* lock = new juce::MessageManagerLock();
              return std::function<void()> ([lock]
                                            { delete lock; });
          } },
    };

    constexpr int lockingThreads = 3;
    constexpr int locksPerThread = 40;
    constexpr juce::uint32 timeoutMs = 60000;

    struct Counts
    {
        // Written only while the lock is held: a lock that let two threads in would race here.
        int sectionsEntered = 0;
        std::atomic<int> sectionsOutsideTheLock { 0 };
        std::atomic<int> threadsFinished { 0 };
    };

    struct HoldTheWindowOpen
    {
        HoldTheWindowOpen() { windowHeldOpen = true; }
        ~HoldTheWindowOpen() { windowHeldOpen = false; }
    };
} // namespace

// ThreadSanitizer reports the message thread's signal on the deleted lock as a race.
TEST (MessageManagerLock, CanBeDeletedAsSoonAsItIsReleased)
{
    auto* manager = juce::MessageManager::getInstance();
    ASSERT_TRUE (manager->isThisTheMessageThread());

    const HoldTheWindowOpen hold;

    for (const auto& kind : lockKinds)
    {
        SCOPED_TRACE (kind.name);

        // Shared with the threads, which are left behind if they never finish.
        auto counts = std::make_shared<Counts>();
        const auto signalsHeldBefore = signalsHeld.load();
        std::vector<std::thread> threads;

        for (int t = 0; t < lockingThreads; ++t)
        {
            threads.emplace_back ([counts, &kind]
                                  {
                for (int i = 0; i < locksPerThread; ++i)
                {
                    takingTheLock = true;
                    auto releaseAndDelete = kind.take();
                    takingTheLock = false;

                    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
                        ++counts->sectionsOutsideTheLock;

                    ++counts->sectionsEntered;
                    releaseAndDelete();
                    ++locksDeleted;
                }

                ++counts->threadsFinished; });
        }

        const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;

        while (counts->threadsFinished.load() < lockingThreads && juce::Time::getMillisecondCounter() < deadline)
            manager->runDispatchLoopUntil (5);

        if (counts->threadsFinished.load() < lockingThreads)
        {
            for (auto& thread : threads)
                thread.detach();

            FAIL() << "the locking threads did not finish within " << timeoutMs << " ms";
        }

        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (0, counts->sectionsOutsideTheLock.load());
        EXPECT_EQ (lockingThreads * locksPerThread, counts->sectionsEntered);

        // Without the hooks in the way this test would show nothing.
        EXPECT_GE (signalsHeld.load() - signalsHeldBefore, lockingThreads * locksPerThread);
    }
}
