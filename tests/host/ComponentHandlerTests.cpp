#include "tests/host/HostFixture.h"
#include "tests/host/Vst3Module.h"
#include "tests/support/TemporaryHome.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

// A host may hand the controller a new component handler at any time, releasing the one
// before; whatever the plug-in changes on its own afterwards reaches the new handler, and
// nothing in the module keeps or calls a handler the host let go of.
namespace
{
    using namespace Steinberg;

    // Counts its references (the host's own is the first) and records every call; after
    // its last release it stays in memory, so that a late call is seen, not a crash.
    class RecordingHandler final : public Vst::IComponentHandler
    {
    public:
        struct Edit
        {
            Vst::ParamID id;
            Vst::ParamValue value;
        };

        tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
        {
            if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                addRef();
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override
        {
            touched();
            return static_cast<uint32> (++references);
        }

        uint32 PLUGIN_API release() override
        {
            touched();
            const auto left = --references;
            if (left == 0)
                released = true;
            return static_cast<uint32> (std::max (0, left));
        }

        tresult PLUGIN_API beginEdit (Vst::ParamID id) override
        {
            touched();
            const std::lock_guard<std::mutex> guard (lock);
            begun.push_back (id);
            return kResultOk;
        }

        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
        {
            touched();
            {
                const std::lock_guard<std::mutex> guard (lock);
                performed.push_back ({ id, value });
            }
            // As a host passes an edit through: the controller takes the value.
            if (controller != nullptr)
                controller->setParamNormalized (id, value);
            return kResultOk;
        }

        tresult PLUGIN_API endEdit (Vst::ParamID id) override
        {
            touched();
            const std::lock_guard<std::mutex> guard (lock);
            ended.push_back (id);
            return kResultOk;
        }

        tresult PLUGIN_API restartComponent (int32) override
        {
            touched();
            return kResultOk;
        }

        std::vector<Edit> edits() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return performed;
        }

        size_t callCount() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return begun.size() + performed.size() + ended.size();
        }

        std::atomic<int> references { 1 };
        std::atomic<bool> released { false }, touchedAfterRelease { false };
        Vst::IEditController* controller = nullptr;

    private:
        void touched()
        {
            if (released)
                touchedAfterRelease = true;
        }

        mutable std::mutex lock;
        std::vector<Vst::ParamID> begun, ended;
        std::vector<Edit> performed;
    };
} // namespace

TEST (ComponentHandler, EditsFollowTheHandlerTheHostSetLastAndNoneIsKeptAfterItsRelease)
{
    velmora::test::TemporaryHome home;
    ASSERT_TRUE (home.enter ("velmora-handler-home"));

    struct Case
    {
        const char* what;
        bool firstHandlerBeforeConnect; // JUCE's own hosting sets it first; others connect first
    };
    const Case cases[] = {
        { "first handler set before connecting", true },
        { "first handler set after connecting", false },
    };

    velmora::test::vst3::Module module (HostFixture::builtBundle());
    ASSERT_NE (module.factory, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingHandler first, second;

        {
            velmora::test::vst3::Plugin plugin (module);
            ASSERT_TRUE (plugin.isMade());
            second.controller = plugin.controller;

            if (c.firstHandlerBeforeConnect)
                plugin.controller->setComponentHandler (&first);
            plugin.connect();
            if (! c.firstHandlerBeforeConnect)
                plugin.controller->setComponentHandler (&first);

            plugin.controller->setComponentHandler (&second);
            first.release(); // the host's own reference: the first handler is gone now
            EXPECT_TRUE (first.released) << "references left on the first handler: " << first.references.load();
            const auto callsToFirst = first.callCount();

            Vst::ParameterInfo program {}, gain {};
            ASSERT_TRUE (plugin.findParameter ("Program", program));
            ASSERT_TRUE (plugin.findParameter ("Gain", gain));
            ASSERT_GT (program.stepCount, 1);
            std::set<Vst::ParamID> known;
            for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (plugin.controller->getParameterInfo (i, info) == kResultOk)
                    known.insert (info.id);
            }

            // The host's program list: the third factory preset, which moves Gain and Limit.
            const auto gainBefore = plugin.controller->getParamNormalized (gain.id);
            plugin.controller->setParamNormalized (program.id, 2.0 / program.stepCount);

            // Every edit names a parameter by the controller's own id; Gain's carries its new value.
            const auto edits = second.edits();
            EXPECT_FALSE (edits.empty()) << "no edit reached the handler the host set last";
            auto gainEdited = false;
            for (const auto& edit : edits)
            {
                EXPECT_EQ (known.count (edit.id), 1u) << "an edit of id " << edit.id << ", which the controller does not list";
                if (edit.id == gain.id)
                {
                    gainEdited = true;
                    EXPECT_GT (std::abs (edit.value - gainBefore), 1.0e-3);
                    EXPECT_NEAR (plugin.controller->getParamNormalized (gain.id), edit.value, 1.0e-6);
                }
            }
            EXPECT_TRUE (gainEdited);
            EXPECT_EQ (first.callCount(), callsToFirst) << "calls to the handler the host released";

            // Once the controller terminates, the module holds no reference of its own.
            plugin.disconnect();
            plugin.terminateController();
            EXPECT_EQ (second.references.load(), 1) << "references the module kept on the handler";
        }

        second.release();
        EXPECT_FALSE (first.touchedAfterRelease);
        EXPECT_FALSE (second.touchedAfterRelease);
    }

    home.leave();
}
