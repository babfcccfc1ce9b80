/*
 * Drives the plug-in's shared library straight through its exported functions, without JUCE's
 * hosting in between. Module resolves those functions and owns the factory; Plugin borrows the
 * factory in its constructor to create and initialise a component and its controller. Failure
 * throws nothing: it shows as a null pointer or a flag left false, so a test checks isMade()
 * before calling connect(). A Plugin must be destroyed before its Module, because its objects run
 * code that leaves memory with the library.
 */
#pragma once

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <dlfcn.h>

// The built module opened with dlopen, as a Linux host opens it, and one plug-in made
// from its factory: the component and its controller, each initialised, connected both
// ways and torn down in the order hosts use.
namespace velmora::test::vst3
{
    using namespace Steinberg;

    class Module
    {
    public:
        explicit Module (const juce::File& bundle)
        {
            const auto binary = bundle.getChildFile ("Contents/x86_64-linux/Velmora.so");
            // RTLD_NOW resolves every symbol here, so an unresolved one gives a null handle
            // instead of a crash at some later call. RTLD_LOCAL keeps the module's symbols out of
            // lookups by libraries loaded afterwards.
            handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return;

            using Entry = bool (*) (void*);
            using GetFactory = IPluginFactory* (*)();
            // The flag records that ModuleEntry both exists and returned true; the destructor
            // calls ModuleExit only then.
            if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")); entry != nullptr && entry (handle))
                entered = true;
            // Asked for after ModuleEntry, so the module has set itself up first. The reference
            // returned here is released in the destructor.
            if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
                factory = getFactory();
        }

        ~Module()
        {
            // The factory's code lives in the library, so it is released first, then the module is
            // told to exit, and dlclose comes last.
            if (factory != nullptr)
                factory->release();
            using Exit = bool (*)();
            if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")); entered && exit != nullptr)
                exit();
            if (handle != nullptr)
                dlclose (handle);
        }

        IPluginFactory* factory = nullptr;

    private:
        void* handle = nullptr;
        bool entered = false;

        JUCE_DECLARE_NON_COPYABLE (Module)
    };

    class Plugin
    {
    public:
        // Made and initialised; connect() joins the two.
        explicit Plugin (Module& module)
        {
            auto* factory = module.factory;
            if (factory == nullptr)
                return;

            // Stops at the first class that yields a component; a matching class that yields none
            // lets the search go on.
            for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            {
                PClassInfo info;
                // The factory can list controller classes too, so the category picks out the audio
                // effect.
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }
            // On failure the component stays set but its flag stays false, so the destructor
            // releases it without calling terminate().
            if (component == nullptr || component->initialize (nullptr) != kResultOk)
                return;
            componentInitialised = true;

            // The controller is a class of its own, and the component names which one belongs to
            // it.
            TUID controllerId;
            if (component->getControllerClassId (controllerId) == kResultOk)
                factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
            if (controller != nullptr && controller->initialize (nullptr) == kResultOk)
                controllerInitialised = true;
        }

        ~Plugin()
        {
            // The two are unlinked while both are still initialised, then the controller goes
            // before the component.
            disconnect();
            terminateController();
            if (controller != nullptr)
                controller->release();
            if (component != nullptr)
            {
                if (componentInitialised)
                    component->terminate();
                component->release();
            }
        }

        bool isMade() const noexcept
        {
            return componentInitialised && controllerInitialised;
        }

        // Both ways, as hosts do: JUCE's controller learns its parameters so.
        void connect()
        {
            // Each successful query adds a reference, which disconnect() gives back.
            component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }

        // A test may call this early: the pointers end up null, so the destructor's call then does
        // nothing. The releases are checked one by one because only one of the two queries may
        // have succeeded.
        void disconnect()
        {
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }
            if (componentPoint != nullptr)
                componentPoint->release();
            if (controllerPoint != nullptr)
                controllerPoint->release();
            componentPoint = nullptr;
            controllerPoint = nullptr;
        }

        void terminateController()
        {
            if (controllerInitialised)
                controller->terminate();
            // Cleared so that the destructor does not terminate the controller a second time;
            // isMade() is false from here on.
            controllerInitialised = false;
        }

        // The controller's parameter of this title, or none.
        bool findParameter (const juce::String& title, Vst::ParameterInfo& found) const
        {
            // The first exact, case-sensitive match wins, and the caller's struct is left
            // untouched when there is none.
            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) == kResultOk && titleOf (info) == title)
                {
                    found = info;
                    return true;
                }
            }
            return false;
        }

        static juce::String titleOf (const Vst::ParameterInfo& info)
        {
            // VST 3 titles are null-terminated UTF-16, so the cast only changes the character type
            // that JUCE reads.
            return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        }

        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;

    private:
        bool componentInitialised = false, controllerInitialised = false;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Plugin)
    };
} // namespace velmora::test::vst3
