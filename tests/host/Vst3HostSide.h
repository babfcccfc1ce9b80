#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <vector>

// The host's side of a VST 3 process call, for tests that call the module's own
// IAudioProcessor: parameter queues the plug-in reads (and writes) during process().
namespace velmora::test::vst3
{
    using namespace Steinberg;

    struct Point
    {
        int32 offset;
        Vst::ParamValue value;
    };

    // One VST 3 interface, owned by the test: the plug-in only borrows it during process().
    template <typename Interface>
    class Borrowed : public Interface
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
        {
            if (FUnknownPrivate::iidEqual (queried, Interface::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                *object = this;
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override
        {
            return 1;
        }
        uint32 PLUGIN_API release() override
        {
            return 1;
        }
    };

    class ValueQueue final : public Borrowed<Vst::IParamValueQueue>
    {
    public:
        ValueQueue (Vst::ParamID idToUse, std::vector<Point> pointsToUse)
            : id (idToUse), points (std::move (pointsToUse))
        {
        }

        Vst::ParamID PLUGIN_API getParameterId() override
        {
            return id;
        }
        int32 PLUGIN_API getPointCount() override
        {
            return static_cast<int32> (points.size());
        }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;

            sampleOffset = points[static_cast<size_t> (index)].offset;
            value = points[static_cast<size_t> (index)].value;
            return kResultTrue;
        }

        // A fixed queue refuses points past its reserved capacity, so that a test on the
        // audio thread never allocates on the plug-in's behalf.
        tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
        {
            if (fixedCapacity && points.size() == points.capacity())
                return kResultFalse;

            index = getPointCount();
            points.push_back ({ sampleOffset, value });
            return kResultTrue;
        }

        Vst::ParamID id;
        std::vector<Point> points;
        bool fixedCapacity = false;
    };

    class Changes final : public Borrowed<Vst::IParameterChanges>
    {
    public:
        int32 PLUGIN_API getParameterCount() override
        {
            return static_cast<int32> (queues.size());
        }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            for (size_t i = 0; i < queues.size(); ++i)
            {
                if (queues[i].id == id)
                {
                    index = static_cast<int32> (i);
                    return &queues[i];
                }
            }

            index = getParameterCount();
            queues.emplace_back (id, std::vector<Point> {});
            return &queues.back();
        }

        std::vector<ValueQueue> queues; // reserved up front: the plug-in may hold a queue pointer
    };

    // What a real-time host hands the plug-in for its output changes: every queue and
    // point made before the audio thread runs, so that nothing the plug-in adds allocates.
    class FixedChanges final : public Borrowed<Vst::IParameterChanges>
    {
    public:
        FixedChanges (size_t numQueues, size_t pointsPerQueue)
        {
            queues.reserve (numQueues);
            for (size_t i = 0; i < numQueues; ++i)
            {
                queues.emplace_back (Vst::ParamID {}, std::vector<Point> {});
                queues.back().points.reserve (pointsPerQueue);
                queues.back().fixedCapacity = true;
            }
        }

        void clear() noexcept
        {
            for (auto& queue : queues)
                queue.points.clear();
            used = 0;
        }

        int32 PLUGIN_API getParameterCount() override
        {
            return static_cast<int32> (used);
        }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            for (size_t i = 0; i < used; ++i)
            {
                if (queues[i].id == id)
                {
                    index = static_cast<int32> (i);
                    return &queues[i];
                }
            }

            if (used == queues.size())
                return nullptr;

            queues[used].id = id;
            index = static_cast<int32> (used);
            return &queues[used++];
        }

    private:
        std::vector<ValueQueue> queues;
        size_t used = 0;
    };

    // The module's own IComponent behind a plug-in JUCE's hosting loaded, or null.
    inline Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
    {
        struct Visitor final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                found = static_cast<Vst::IComponent*> (client.getIComponentPtr());
            }

            Vst::IComponent* found = nullptr;
        } visitor;
        plugin.getExtensions (visitor);
        return visitor.found;
    }

    // The id JUCE's VST 3 wrapper gives a parameter (its ID's hash, without the top bit).
    inline Vst::ParamID vstId (const char* parameterId)
    {
        return static_cast<Vst::ParamID> (juce::String (parameterId).hashCode()) & 0x7fffffffu;
    }
} // namespace velmora::test::vst3
