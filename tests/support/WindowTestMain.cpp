#include "tools/render/VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// GoogleTest's main for tests that put windows on the desktop. A program that
// opens windows under X has to be a JUCE application, and each test process
// gets an X server of its own, so windows, pictures and mouse clicks of tests
// running side by side never meet.
namespace
{
    int testResult = 1;
    velmora::render::VirtualDisplay* display = nullptr;

    // JUCE 7's Linux message queue wakes its loop once per posted message, for at most
    // 128 queued at a time; messages posted beyond that wait for later posts, so a quit
    // request at the end of a busy run can sit for many seconds. The tests are done:
    // stop the X server and leave at once.
    [[noreturn]] void finish (int result)
    {
        std::fflush (stdout);
        std::fflush (stderr);
        if (display != nullptr)
            display->stop();
        std::_Exit (result);
    }

    class TestApplication : public juce::JUCEApplicationBase
    {
    public:
        const juce::String getApplicationName() override
        {
            return "velmora-window-tests";
        }
        const juce::String getApplicationVersion() override
        {
            return "1";
        }
        bool moreThanOneInstanceAllowed() override
        {
            return true;
        }
        void anotherInstanceStarted (const juce::String&) override {}
        void suspended() override {}
        void resumed() override {}
        void systemRequestedQuit() override
        {
            quit();
        }
        void unhandledException (const std::exception*, const juce::String&, int) override {}
        void shutdown() override {}

        void initialise (const juce::String&) override
        {
            juce::MessageManager::callAsync ([]
                                             { finish (RUN_ALL_TESTS()); });
        }
    };

    juce::JUCEApplicationBase* createApplication()
    {
        return new TestApplication();
    }
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    unsetenv ("DISPLAY");
    velmora::render::VirtualDisplay ownDisplay;
    display = &ownDisplay;
    if (auto error = ownDisplay.open (2560, 1440); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    const auto status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    return status != 0 ? status : testResult;
}
