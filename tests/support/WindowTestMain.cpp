#include "tools/render/VirtualDisplay.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// GoogleTest's main for tests that put windows on the desktop. A program that
// opens windows under X has to be a JUCE application, and each test process
// gets an X server of its own, so windows, pictures and mouse clicks of tests
// running side by side never meet.
namespace
{
    int testResult = 1;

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
            juce::MessageManager::callAsync ([this]
                                             {
                                                 testResult = RUN_ALL_TESTS();
                                                 setApplicationReturnValue (testResult);
                                                 quit(); });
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
    velmora::render::VirtualDisplay display;
    if (auto error = display.open (2560, 1440); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    const auto status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    return status != 0 ? status : testResult;
}
