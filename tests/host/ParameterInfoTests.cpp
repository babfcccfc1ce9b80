/*
 * Opens the built module through its VST 3 factory, copies what the controller says of its
 * parameters into plain structs, and checks the list flag and step texts of four of them by title.
 * The copies outlive the controller, so the test can compare them after the instance is gone.
 */
#include "tests/host/HostFixture.h"
#include "tests/host/Vst3Module.h"

// What a VST 3 host reads of each parameter, straight from the module's factory: the
// component and its controller made and connected as a host makes them, then the
// controller's ParameterInfo. JUCE's hosting keeps these flags to itself.
namespace
{
    using namespace Steinberg;

    struct ParameterDescription
    {
        juce::String title;
        int32 stepCount = 0;
        int32 flags = 0;
        juce::StringArray texts; // one per step, as a host lists them
    };

    // Returns an empty vector and sets error when the factory, component or controller is missing.
    // A parameter whose info can't be read is left out, so positions in the result needn't match
    // the controller's indices.
    std::vector<ParameterDescription> describeParameters (velmora::test::vst3::Module& module, juce::String& error)
    {
        std::vector<ParameterDescription> result;
        if (module.factory == nullptr)
        {
            error = "no factory";
            return result;
        }

        // A local, while the module belongs to the caller: the instance is destroyed before the
        // module whose code it runs.
        velmora::test::vst3::Plugin plugin (module);
        if (! plugin.isMade())
        {
            error = "no component or no controller";
            return result;
        }
        plugin.connect();

        auto* controller = plugin.controller;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) != kResultOk)
                continue;

            ParameterDescription description;
            description.title = velmora::test::vst3::Plugin::titleOf (info);
            description.stepCount = info.stepCount;
            description.flags = info.flags;
            // A step count of n means n + 1 values, hence the <=: a count of 2 asks for the texts
            // at 0, 0.5 and 1. A continuous parameter has a count of 0 and gives a single text, at
            // 0. The cap keeps a long list to 64 texts.
            for (int32 step = 0; step <= info.stepCount && step < 64; ++step)
            {
                Vst::String128 text {};
                const auto normalised = info.stepCount > 0 ? static_cast<double> (step) / info.stepCount : 0.0;
                if (controller->getParamStringByValue (info.id, normalised, text) == kResultOk)
                    description.texts.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text))));
            }
            result.push_back (description);
        }

        return result;
    }
} // namespace

TEST (ParameterInfo, HostsAreToldWhichParametersAreListsAndTheirTexts)
{
    velmora::test::vst3::Module module (HostFixture::builtBundle());
    juce::String error;
    const auto parameters = describeParameters (module, error);
    ASSERT_FALSE (parameters.empty()) << error;

    struct Case
    {
        const char* title;
        bool isList;
        juce::StringArray texts; // empty: not checked
    };
    const Case cases[] = {
        { "Meter", true, { "Gain Reduction", "Output +4", "Output +10" } },
        { "Program", true, {} },
        { "Gain", false, {} },
        { "Limit", false, {} },
    };

    for (const auto& c : cases)
    {
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& p)
                                         { return p.title == c.title; });
        // Stops the test here, since the lines below dereference the iterator.
        ASSERT_NE (found, parameters.end()) << c.title;
        // The flags are a bit mask, so the list bit is picked out and other bits may be set beside
        // it.
        EXPECT_EQ ((found->flags & Vst::ParameterInfo::kIsList) != 0, c.isList) << c.title << " flags " << found->flags;
        if (! c.texts.isEmpty())
        {
            EXPECT_EQ (found->texts, c.texts) << c.title;
        }
    }
}
