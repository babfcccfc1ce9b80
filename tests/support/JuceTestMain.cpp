#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// GoogleTest's main, with JUCE's message manager alive on this (the message) thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
