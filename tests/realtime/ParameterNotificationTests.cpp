#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
    // Holds the parameter's listeners (as a gesture or another thread's notification
    // would) by not returning from its first callback until released.
    class HoldingListener final : public juce::AudioProcessorParameter::Listener
    {
    public:
        void parameterValueChanged (int, float newValue) override
        {
            last = newValue;
            ++calls;
            if (! held.exchange (true))
            {
                inside.signal();
                release.wait (10000);
            }
        }

        void parameterGestureChanged (int, bool) override {}

        std::atomic<float> last { -1.0f };
        std::atomic<int> calls { 0 };
        std::atomic<bool> held { false };
        juce::WaitableEvent inside, release;
    };
} // namespace

TEST (ParameterNotifications, AChangeWhileAnotherThreadHoldsTheListenersIsPassedOnNotWaitedFor)
{
    VelmoraAudioProcessor processor;
    auto* gain = processor.parameters.getParameter ("gain");
    ASSERT_NE (gain, nullptr);

    HoldingListener listener;
    gain->addListener (&listener);

    std::thread other ([&]
                       { gain->setValueNotifyingHost (0.2f); });
    ASSERT_TRUE (listener.inside.wait (10000));

    // What the audio thread does for host automation: it must return at once, with the
    // value set, although the listeners are held.
    auto automation = std::async (std::launch::async, [&]
                                  { gain->setValueNotifyingHost (0.7f); });
    const bool returned = automation.wait_for (std::chrono::seconds (3)) == std::future_status::ready;
    EXPECT_TRUE (returned) << "the change waited for the thread holding the listeners";
    EXPECT_FLOAT_EQ (gain->getValue(), 0.7f);

    // Once let go, the holding thread passes the latest value on.
    listener.release.signal();
    other.join();
    automation.wait();
    EXPECT_FLOAT_EQ (listener.last.load(), 0.7f);
    EXPECT_GE (listener.calls.load(), 2);

    gain->removeListener (&listener);
}
