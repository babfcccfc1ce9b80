#include "tests/host/HostFixture.h"
#include "tests/host/Vst3HostSide.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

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

    class Module
    {
    public:
        explicit Module (const juce::File& bundle)
        {
            const auto binary = bundle.getChildFile ("Contents/x86_64-linux/Velmora.so");
            handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return;

            using Entry = bool (*) (void*);
            using GetFactory = IPluginFactory* (*)();
            if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")); entry != nullptr && entry (handle))
                entered = true;
            if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
                factory = getFactory();
        }

        ~Module()
        {
            if (factory != nullptr)
                factory->release();
            using Exit = bool (*)();
            if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")); entered && exit != nullptr)
                exit();
            if (handle != nullptr)
                dlclose (handle);
        }

        std::vector<ParameterDescription> describeParameters (juce::String& error)
        {
            std::vector<ParameterDescription> result;
            if (factory == nullptr)
            {
                error = "no factory";
                return result;
            }

            Vst::IComponent* component = nullptr;
            for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            {
                PClassInfo info;
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }
            if (component == nullptr || component->initialize (nullptr) != kResultOk)
            {
                error = "no component";
                return result;
            }

            TUID controllerId;
            Vst::IEditController* controller = nullptr;
            if (component->getControllerClassId (controllerId) == kResultOk)
                factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
            if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
            {
                error = "no controller";
                component->terminate();
                component->release();
                return result;
            }

            // Connected both ways, as hosts do: JUCE's controller learns its parameters so.
            Vst::IConnectionPoint* componentPoint = nullptr;
            Vst::IConnectionPoint* controllerPoint = nullptr;
            component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) != kResultOk)
                    continue;

                ParameterDescription description;
                description.title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
                description.stepCount = info.stepCount;
                description.flags = info.flags;
                for (int32 step = 0; step <= info.stepCount && step < 64; ++step)
                {
                    Vst::String128 text {};
                    const auto normalised = info.stepCount > 0 ? static_cast<double> (step) / info.stepCount : 0.0;
                    if (controller->getParamStringByValue (info.id, normalised, text) == kResultOk)
                        description.texts.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text))));
                }
                result.push_back (description);
            }

            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }
            if (componentPoint != nullptr)
                componentPoint->release();
            if (controllerPoint != nullptr)
                controllerPoint->release();
            controller->terminate();
            controller->release();
            component->terminate();
            component->release();
            return result;
        }

    private:
        void* handle = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };
} // namespace

TEST (ParameterInfo, HostsAreToldWhichParametersAreListsAndTheirTexts)
{
    Module module (HostFixture::builtBundle());
    juce::String error;
    const auto parameters = module.describeParameters (error);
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
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& p) { return p.title == c.title; });
        ASSERT_NE (found, parameters.end()) << c.title;
        EXPECT_EQ ((found->flags & Vst::ParameterInfo::kIsList) != 0, c.isList) << c.title << " flags " << found->flags;
        if (! c.texts.isEmpty())
        {
            EXPECT_EQ (found->texts, c.texts) << c.title;
        }
    }
}
