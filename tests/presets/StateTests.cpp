/*
 * Checks the binary block in which the plug-in hands its state to the host: a magic number, a
 * length, XML text and a zero byte. The helpers at the top build such blocks, whole or damaged,
 * and pass them through the processor's own save and restore calls. Tests then compare parameter
 * values, the current preset, the announcements a listener logged and the block saved next.
 * Several restore that next block into a second processor, so a value that reads well once but
 * writes badly shows up. Where announcements matter, the listener is attached just around the
 * restore under test.
 */
#include "tests/presets/PresetFixture.h"

#include "engine/StateBlock.h"
#include "base/XmlReader.h"

#include <cstdio>
#include <cstring>

namespace
{
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");

    juce::String param (const char* id, const char* value)
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    }

    juce::String stateText (const juce::String& tag, const juce::String& attributes, const juce::String& children)
    {
        return header + "<" + tag + (attributes.isEmpty() ? "" : " " + attributes) + ">" + children + "</" + tag + ">";
    }

    // Every parameter at a non-default value, optionally without stereo link.
    juce::String changedChildren (bool withStereoLink, const char* stereoLink = "0.0")
    {
        // Gain 63.5 differs from the default 40, which makes it the usual sign that a block was
        // read. Leaving out stereoLink produces the incomplete form that a restore has to repair.
        auto children = param ("gain", "63.5") + param ("peak", "12.0") + param ("limit", "1.0") + param ("meter", "2.0") + param ("power", "0.0") + param ("scExternal", "1.0");
        return withStereoLink ? children + param ("stereoLink", stereoLink) : children;
    }

    // The magic and the length are independent of the text, so each can be wrong on its own. Both
    // are written little-endian: 0x21324356 becomes the bytes 56 43 32 21, which read VC2!.
    juce::MemoryBlock blockWith (juce::uint32 magic, juce::int64 lengthField, const juce::String& text, bool zeroByte = true)
    {
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (magic));
        // The narrowing keeps the low 32 bits, so 0x80000010 reaches the block unchanged although
        // it does not fit a positive int.
        out.writeInt (static_cast<int> (lengthField));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (zeroByte)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::int64 sizeOf (const juce::String& text)
    {
        // The length field counts bytes, which exceed the characters once a name holds anything
        // outside ASCII.
        return static_cast<juce::int64> (text.getNumBytesAsUTF8());
    }

    juce::MemoryBlock block (const juce::String& text)
    {
        return blockWith (0x21324356, sizeOf (text), text);
    }

    // A copy with raw bytes written at an offset, optionally cut right after them.
    juce::MemoryBlock withBytes (const juce::MemoryBlock& original, size_t offset, const char* bytes, bool cutAfter)
    {
        auto copy = original;
        // Counted with strlen, so the bytes given must not include a zero. The original must reach
        // at least to offset plus count, as copyFrom does not grow the block.
        const auto count = std::strlen (bytes);
        copy.copyFrom (bytes, static_cast<int> (offset), count);
        // The cut drops the rest of the text and the zero byte, while the length field keeps its
        // old value.
        if (cutAfter)
            copy.setSize (offset + count);
        return copy;
    }

    juce::MemoryBlock stateOf (VelmoraAudioProcessor& p)
    {
        juce::MemoryBlock result;
        p.getStateInformation (result);
        return result;
    }

    void restore (VelmoraAudioProcessor& p, const juce::MemoryBlock& data)
    {
        p.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    }

    juce::String textOf (const juce::MemoryBlock& data)
    {
        // Skips the 8 bytes of magic and length and leaves out the final zero: 8 + 1 = 9. A block
        // shorter than 9 bytes would give a negative count.
        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + 8, static_cast<int> (data.getSize()) - 9);
    }
} // namespace

class HostState : public PresetFixture
{
};

TEST_F (HostState, AFreshInstanceWithBassGlueWritesTheDocumentedBlock)
{
    auto& p = processor();
    p.setCurrentProgram (7);
    const auto data = stateOf (p);

    // More than the 9 bytes around the text, so the reads at fixed places below stay inside the
    // block.
    ASSERT_GT (data.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The field covers the text alone, without the header's 8 bytes or the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (data.getSize() - 9));
    EXPECT_EQ (bytes[data.getSize() - 1], 0);
    // Compared as a whole because the order matters too: the preset's name before its kind, the
    // children by id in alphabetical order, and values with a decimal point.
    EXPECT_EQ (textOf (data),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"Bass Glue\" presetIsUser=\"0\">"
               "<PARAM id=\"gain\" value=\"58.0\"/><PARAM id=\"limit\" value=\"0.0\"/><PARAM id=\"meter\" value=\"0.0\"/>"
               "<PARAM id=\"peak\" value=\"50.0\"/><PARAM id=\"power\" value=\"1.0\"/><PARAM id=\"scExternal\" value=\"0.0\"/>"
               "<PARAM id=\"stereoLink\" value=\"1.0\"/></Parameters>");
}

TEST_F (HostState, AFreshSaveRestoredIntoAFreshInstanceChangesAndAnnouncesNothing)
{
    const auto saved = stateOf (processor());
    EXPECT_FALSE (textOf (saved).contains ("presetName")) << "a fresh instance has no preset properties";

    VelmoraAudioProcessor other;
    HostNotifications log;
    other.addListener (&log);
    restore (other, saved);
    other.removeListener (&log);

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (stateOf (other), saved);
    EXPECT_EQ (other.presetManager.getCurrentIndex(), 0);
    EXPECT_FALSE (other.presetManager.isModified());
}

TEST_F (HostState, RestoresEverySettingThePresetAndTheEditorScale)
{
    auto& source = processor();
    setPlain (source, "gain", 63.5f);
    ASSERT_TRUE (source.presetManager.saveUser ("Mine"));
    // Changed after saving Mine, so the live state no longer matches the file. The target must
    // still report itself unmodified, which only works if it compares against the restored values.
    setPlain (source, "peak", 12.34f);
    setPlain (source, "meter", 2.0f);
    setPlain (source, "power", 0.0f);
    setPlain (source, "scExternal", 1.0f);
    setPlain (source, "stereoLink", 0.0f);
    source.parameters.state.setProperty ("uiScale", 0.7, nullptr);
    const auto saved = stateOf (source);

    VelmoraAudioProcessor target;
    HostNotifications log;
    target.addListener (&log);
    restore (target, saved);
    target.removeListener (&log);

    for (const char* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
        EXPECT_EQ (plain (target, id), plain (source, id)) << id;

    // One announcement per parameter that changed, none for limit.
    std::vector<int> announced;
    for (const auto& event : log.events)
    {
        EXPECT_EQ (event.kind, HostNotifications::Event::change) << "no gestures";
        announced.push_back (event.index);
    }
    // Sorted, because the order of the announcements is not checked. Of the seven indices, 2 is
    // missing: it belongs to limit, which the source left at its default.
    std::sort (announced.begin(), announced.end());
    EXPECT_EQ (announced, (std::vector<int> { 0, 1, 3, 4, 5, 6 }));

    EXPECT_EQ (currentName (target), "Mine");
    EXPECT_FALSE (target.presetManager.getEntries()[(size_t)target.presetManager.getCurrentIndex()].isFactory);
    EXPECT_FALSE (target.presetManager.isModified()) << "the snapshot is the restored state, not the file";
    EXPECT_EQ (static_cast<double> (target.parameters.state.getProperty ("uiScale")), 0.7);
    EXPECT_EQ (stateOf (target), saved);
}

TEST_F (HostState, RepairsBlocksWithoutAStereoLinkChild)
{
    struct Case
    {
        const char* what;
        juce::String children;
        float stereoLink;
    };

    // A missing stereoLink ends at 1, a present one keeps its value. Children are matched by their
    // exact id: Link with id stereoLink counts, while StereoLink with a capital leaves the real
    // one missing.
    const Case cases[] = {
        { "no stereo link child", changedChildren (false), 1.0f },
        { "stereo link off", changedChildren (true, "0.0"), 0.0f },
        { "stereo link on", changedChildren (true, "1.0"), 1.0f },
        { "the child's tag plays no part", changedChildren (false) + "<Link id=\"stereoLink\" value=\"0\"/>", 0.0f },
        { "the id is case-sensitive", changedChildren (false) + param ("StereoLink", "0.0"), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelmoraAudioProcessor p;
        // Starts at the opposite of the expected value, 0 where 1 is expected, so leaving the
        // parameter alone cannot pass.
        setPlain (p, "stereoLink", 1.0f - c.stereoLink);
        restore (p, block (stateText ("Parameters", {}, c.children)));

        EXPECT_EQ (plain (p, "stereoLink"), c.stereoLink);
        EXPECT_EQ (plain (p, "gain"), 63.5f);
        EXPECT_EQ (plain (p, "meter"), 2.0f);
    }
}

TEST_F (HostState, ASecondRestoreOfTheSameBlockAnnouncesOnlyTheRepair)
{
    struct Case
    {
        bool withStereoLink;
        int secondRestoreChanges;
    };

    for (const auto& c : { Case { true, 0 }, Case { false, 1 } })
    {
        SCOPED_TRACE (c.withStereoLink ? "with stereo link" : "without stereo link");
        VelmoraAudioProcessor p;
        const auto data = block (stateText ("Parameters", "presetName=\"Bass Glue\" presetIsUser=\"0\"", changedChildren (c.withStereoLink, "1.0")));
        // The first restore brings in the changed values and is not logged; afterwards the
        // parameters already hold what the block says.
        restore (p, data);

        HostNotifications log;
        p.addListener (&log);
        restore (p, data);
        p.removeListener (&log);

        // Without the child, stereoLink is 1 before and after, yet the repair is announced once.
        // The assertion also guards the access to the first event below.
        ASSERT_EQ (log.changes(), c.secondRestoreChanges);
        if (c.secondRestoreChanges > 0)
        {
            EXPECT_EQ (log.events[0].index, parameter (p, "stereoLink").getParameterIndex());
        }
        EXPECT_EQ (currentName (p), "Bass Glue");
        EXPECT_FALSE (p.presetManager.isModified());
    }
}

TEST_F (HostState, AcceptsTheRootTagInAnyCaseButNothingElse)
{
    struct Case
    {
        const char* tag;
        bool accepted;
    };

    // QuillbrookPreset is the root of a preset file, so handing one to the host's restore must
    // change nothing. Parameter and PARAM are near misses.
    const Case cases[] = { { "Parameters", true }, { "parameters", true }, { "PARAMETERS", true }, { "QuillbrookPreset", false }, { "Parameter", false }, { "PARAM", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        VelmoraAudioProcessor p;
        const auto before = stateOf (p);
        restore (p, block (stateText (c.tag, {}, changedChildren (true))));

        EXPECT_EQ (plain (p, "gain"), c.accepted ? 63.5f : 40.0f);
        EXPECT_EQ (plain (p, "stereoLink"), c.accepted ? 0.0f : 1.0f);
        if (! c.accepted)
        {
            EXPECT_EQ (stateOf (p), before);
        }
    }
}

TEST_F (HostState, IgnoresUnusableBlocksWithoutChangingAnything)
{
    const auto good = stateText ("Parameters", "presetName=\"Vocal Silk\" presetIsUser=\"0\"", changedChildren (true));
    const auto goodBlock = block (good);
    const auto goodSize = static_cast<size_t> (goodBlock.getSize());

    // indexOf counts characters, which here equal bytes because the text is plain ASCII; 8 steps
    // over the header.
    const auto presetNameOffset = static_cast<size_t> (8 + textOf (goodBlock).indexOf ("Vocal Silk"));

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };

    // The cases go from too few bytes through bad header fields to text that cannot be parsed. A
    // field 20 bytes short cuts off the closing root tag, 13 characters long, and part of the last
    // child. The bytes e2 80 begin a three-byte character that never ends, and ff fe cannot occur
    // in UTF-8.
    const Case cases[] = {
        { "zero length", {} },
        { "one byte", juce::MemoryBlock (goodBlock.getData(), 1) },
        { "header only", juce::MemoryBlock (goodBlock.getData(), 8) },
        { "wrong magic", blockWith (0x21324357, sizeOf (good), good) },
        { "big-endian magic", blockWith (0x56433221, sizeOf (good), good) },
        { "zero length field", blockWith (0x21324356, 0, good) },
        { "negative length field", blockWith (0x21324356, -5, good) },
        { "length field past 2^31", blockWith (0x21324356, 0x80000010, good) },
        { "truncated", juce::MemoryBlock (goodBlock.getData(), goodSize / 2) },
        { "length field shorter than the text", blockWith (0x21324356, sizeOf (good) - 20, good) },
        { "not XML", block ("gain=63.5") },
        { "malformed XML", block (header + "<Parameters><PARAM id=\"gain\" value=\"63.5\"></Parameters>") },
        { "only a declaration", block (header) },
        { "cut inside a character", withBytes (goodBlock, presetNameOffset, "\xe2\x80", true) },
        { "invalid UTF-8", withBytes (goodBlock, presetNameOffset, "\xff\xfe", false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelmoraAudioProcessor p;
        // Picks a program and a stereoLink value away from the defaults: a reset, or a repair that
        // set stereoLink to 1, would be visible.
        p.setCurrentProgram (12);
        setPlain (p, "stereoLink", 0.0f);
        const auto before = stateOf (p);

        HostNotifications log;
        p.addListener (&log);
        restore (p, c.data);
        p.removeListener (&log);

        EXPECT_TRUE (log.events.empty());
        EXPECT_EQ (stateOf (p), before);
        EXPECT_EQ (p.presetManager.getCurrentIndex(), 12);
    }

    VelmoraAudioProcessor p;
    // A null pointer with a size above zero must be refused before anything is read from it.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (plain (p, "gain"), 40.0f);
}

TEST_F (HostState, ALengthFieldPastTheEndParsesWhatIsThere)
{
    const auto text = stateText ("Parameters", "presetName=\"Vocal Silk\" presetIsUser=\"0\"", changedChildren (true));

    for (const bool zeroByte : { true, false })
    {
        VelmoraAudioProcessor p;
        // The field claims 1000000 bytes, more than the block has. Reading stops at the block's
        // end, with or without a zero byte there, whereas a field that is too short makes the
        // block unusable.
        restore (p, blockWith (0x21324356, 1000000, text, zeroByte));

        EXPECT_EQ (plain (p, "gain"), 63.5f);
        EXPECT_EQ (plain (p, "limit"), 1.0f);
        EXPECT_EQ (currentName (p), "Vocal Silk");
    }
}

TEST_F (HostState, ReadsEachParameterValueByTheDocumentedRules)
{
    struct Case
    {
        const char* what;
        juce::String children;
        float gain;
    };

    // The results tell the fallbacks apart: 40 is the default, 0 comes from unreadable text, 77 is
    // the value held before. Clamping takes 150 to 100 and -3 to 0. With two children, the later
    // 20 wins over 10.
    const Case cases[] = {
        { "a child without value returns to the default", "<PARAM id=\"gain\"/>", 40.0f },
        { "text that is not a number reads as 0", param ("gain", "loud"), 0.0f },
        { "NaN reads as 0", param ("gain", "nan"), 0.0f },
        { "values past the range are clamped", param ("gain", "150"), 100.0f },
        { "values below the range are clamped", param ("gain", "-3"), 0.0f },
        { "no child keeps the current value", "", 77.0f },
        { "the child's tag plays no part", "<Knob id=\"gain\" value=\"22.0\"/>", 22.0f },
        { "the last child of an id counts", param ("gain", "10.0") + param ("gain", "20.0"), 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelmoraAudioProcessor p;
        setPlain (p, "gain", 77.0f);
        // stereoLink is supplied so that the repair of a missing one plays no part.
        restore (p, block (stateText ("Parameters", {}, c.children + param ("stereoLink", "1.0"))));

        EXPECT_EQ (plain (p, "gain"), c.gain);
        EXPECT_EQ (*p.gainValue, c.gain) << "the audio thread sees the same value";
        EXPECT_EQ (plain (p, "peak"), 35.0f);

        if (! c.children.contains ("10.0"))
        {
            // (A block with two children of one id makes the framework announce both.)
            HostNotifications log;
            p.addListener (&log);
            restore (p, stateOf (p));
            p.removeListener (&log);
            EXPECT_TRUE (log.events.empty()) << "its own save restores without change";
        }
    }
}

TEST_F (HostState, KeepsUnknownChildrenAndPropertiesForTheNextSave)
{
    auto& p = processor();
    restore (p, block (stateText ("Parameters", "uiScale=\"0.55\" future=\"x\"",
                                  changedChildren (true) + param ("volume", "3.0"))));

    const auto text = textOf (stateOf (p));
    EXPECT_TRUE (text.contains ("<PARAM id=\"volume\" value=\"3.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("future=\"x\"")) << text;
    EXPECT_TRUE (text.contains ("uiScale=\"0.55\"")) << text;
    EXPECT_FALSE (text.contains ("\n"));
}

TEST_F (HostState, APresetNameOfNothingSelectsInitWithoutTouchingValues)
{
    auto& p = processor();
    ASSERT_TRUE (p.presetManager.saveUser ("Gone Soon"));
    const auto saved = block (stateText ("Parameters", "presetName=\"Gone Soon\" presetIsUser=\"1\"", changedChildren (true)));
    // Removes the only user preset, at the first place after the built-in 0 to 30, so the block
    // names a preset that no longer exists.
    ASSERT_TRUE (p.presetManager.deleteUser (31));
    // Moves away from Init, so index 0 afterwards must come from the restore.
    p.setCurrentProgram (5);

    restore (p, saved);

    EXPECT_EQ (p.presetManager.getCurrentIndex(), 0);
    // The value comes from the block and not from Init: only the selection falls back.
    EXPECT_EQ (plain (p, "gain"), 63.5f);
    EXPECT_FALSE (p.presetManager.isModified());
    EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), "Gone Soon") << "the tree keeps what the block said";
}

TEST_F (HostState, SeesUserPresetsSavedSinceTheLastRefresh)
{
    auto& p = processor();
    // A restore before the file exists, so a preset list kept from here would not contain Late.
    restore (p, stateOf (p));
    presetFolder().createDirectory();
    presetFolder().getChildFile ("Late.velmora").replaceWithText ("<QuillbrookPreset name=\"Late\"/>");

    restore (p, block (stateText ("Parameters", "presetName=\"Late\" presetIsUser=\"1\"", changedChildren (true))));
    EXPECT_EQ (currentName (p), "Late");
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 31);
}

TEST_F (HostState, APresetNameFromAHostIsCutSoTheNextSavedBlockRestoresAgain)
{
    struct Case
    {
        const char* what;
        juce::String name;     // as it goes into the block's attribute
        juce::String expected; // as the tree and the next saved block hold it
    };

    const auto repeated = [] (const juce::String& text, int times)
    { return juce::String::repeatedString (text, times); };
    // Takes three bytes in UTF-8, so 300000 of them make 900000 bytes. Cutting at 1024 characters
    // leaves 3072 bytes, which a limit in bytes would not.
    const auto cjk = juce::String::charToString (static_cast<juce::juce_wchar> (0x58f0));

    // 1024 characters pass whole and 1025 lose one, which pins the limit from both sides.
    const Case cases[] = {
        { "short", "Night Drive", "Night Drive" },
        { "exactly at the limit", repeated ("n", 1024), repeated ("n", 1024) },
        { "one past the limit", repeated ("n", 1025), repeated ("n", 1024) },
        { "near the reader's bound", repeated ("n", 1000000), repeated ("n", 1024) },
        // One byte each in the block, four each ("&gt;") once written again.
        { "grows when written", repeated (">", 900000), repeated (">", 1024) },
        { "counted in characters, not bytes", repeated (cjk, 300000), repeated (cjk, 1024) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = processor();
        const auto incoming = block (stateText ("Parameters", "presetName=\"" + c.name + "\" presetIsUser=\"1\"", changedChildren (true)));
        ASSERT_LT (incoming.getSize(), 4u * 1024u * 1024u);

        restore (p, incoming);
        ASSERT_EQ (plain (p, "gain"), 63.5f) << "the block was read";
        EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), c.expected);

        const auto saved = stateOf (p);
        // 1024 characters at up to ten bytes each come to 10240 bytes, so 64 KiB leaves ample room
        // for the parameters.
        EXPECT_LT (saved.getSize(), 64u * 1024u);

        // The project saved from it comes back whole in a new instance.
        auto other = makeProcessor();
        // A gain other than the block's 63.5, and other than the default, shows that the second
        // restore really took effect.
        setPlain (*other, "gain", 10.0f);
        restore (*other, saved);
        EXPECT_EQ (plain (*other, "gain"), 63.5f);
        EXPECT_EQ (other->parameters.state.getProperty ("presetName").toString(), c.expected);
    }
}

namespace
{
    // Unknown content of a saved tree: root attributes the plug-in does not own and
    // children with no parameter's id, as "name=value" and "<tag ...>" lines in order.
    juce::StringArray unknownContentOf (const juce::ValueTree& tree)
    {
        // These belong to the plug-in and may change after a restore, so they must stay out of a
        // comparison of unknown content.
        const juce::StringArray owned { "presetName", "presetIsUser", "uiScale" };
        const juce::StringArray ids { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };
        juce::StringArray lines;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i).toString(); ! owned.contains (name))
                lines.add (name + "=" + tree.getProperty (tree.getPropertyName (i)).toString());

        for (const auto& child : tree)
        {
            // Matched by id and not by tag, as the restore does; an unknown tag with a known id is
            // a parameter.
            if (ids.contains (child.getProperty ("id").toString()))
                continue;

            auto line = "<" + child.getType().toString();
            for (int i = 0; i < child.getNumProperties(); ++i)
                line << " " << child.getPropertyName (i).toString() << "=" << child.getProperty (child.getPropertyName (i)).toString();
            lines.add (line);
        }

        return lines;
    }

    juce::String repeatedText (const juce::String& text, int times)
    {
        return juce::String::repeatedString (text, times);
    }

    juce::String unknownAttributes (int count, int valueLength = 1)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << " u" << i << "=\"" << repeatedText ("v", valueLength) << "\"";
        // A count of 2 gives u0="v" u1="v". The leading space goes because stateText puts its own
        // before the attributes.
        return text.trimStart();
    }

    juce::String unknownChildren (int count, int attributes = 1)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
        {
            // Numbered tags and values let a comparison notice children that were swapped or lost,
            // not just their count. With no attributes the child is a bare element.
            text << "<Extra" << i;
            for (int a = 0; a < attributes; ++a)
                text << " a" << a << "=\"" << i << "\"";
            text << "/>";
        }
        return text;
    }
} // namespace

TEST_F (HostState, EveryBlockThatRestoresSavesABlockThatRestoresAtEachBound)
{
    using velmora::StateBlock;
    const auto budget = StateBlock::maximumUnknownCharacters;

    struct Case
    {
        const char* what;
        juce::String attributes, children;
        int unknownKept; // root attributes and children kept for the next save
    };

    // Surplus root attributes and children are dropped down to the bound, but a child with too
    // many attributes goes as a whole. The 8 elements taken off maximumElements are the root and
    // the seven parameters. Quotes show what the budget counts: budget - 2 of them are kept,
    // although each takes six characters once written.
    const Case cases[] = {
        { "unknown root attributes at the bound", unknownAttributes (StateBlock::maximumUnknownAttributes), "", StateBlock::maximumUnknownAttributes },
        { "one unknown root attribute past it", unknownAttributes (StateBlock::maximumUnknownAttributes + 1), "", StateBlock::maximumUnknownAttributes },
        { "as many root attributes as the reader takes", unknownAttributes (velmora::XmlReader::maximumAttributes), "", StateBlock::maximumUnknownAttributes },
        { "unknown children at the bound", "", unknownChildren (StateBlock::maximumUnknownChildren), StateBlock::maximumUnknownChildren },
        { "one unknown child past it", "", unknownChildren (StateBlock::maximumUnknownChildren + 1), StateBlock::maximumUnknownChildren },
        { "as many elements as the reader takes", "", unknownChildren (velmora::XmlReader::maximumElements - 8, 0), StateBlock::maximumUnknownChildren },
        { "an unknown child with the most attributes", "", unknownChildren (1, StateBlock::maximumUnknownAttributes), 1 },
        { "an unknown child with one attribute too many", "", unknownChildren (1, StateBlock::maximumUnknownAttributes + 1), 0 },
        // "u0=" and a value: the name counts too.
        { "unknown text filling the budget", "u0=\"" + repeatedText ("v", budget - 2) + "\"", "", 1 },
        { "one character past the budget", "u0=\"" + repeatedText ("v", budget - 1) + "\"", "", 0 },
        { "quotes that grow six times when written", "u0='" + repeatedText ("\"", 200000) + "'", "", 0 },
        { "quotes within the budget", "u0='" + repeatedText ("\"", budget - 2) + "'", "", 1 },
        { "a value that would be decoded as binary", "base64:x=\"-1.\"", "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = processor();
        const auto incoming = block (stateText ("Parameters", c.attributes, changedChildren (true) + c.children));
        restore (p, incoming);
        ASSERT_EQ (plain (p, "gain"), 63.5f) << "the block was read";

        const auto kept = unknownContentOf (p.parameters.state);
        EXPECT_EQ (kept.size(), c.unknownKept) << kept.joinIntoString ("\n").substring (0, 300);

        // What the plug-in adds later, a preset's name and kind and the editor's
        // scale, still leaves a block that restores whole.
        ASSERT_TRUE (p.presetManager.load (7));
        p.parameters.state.setProperty ("uiScale", 0.55, nullptr);
        const auto saved = stateOf (p);

        auto other = makeProcessor();
        restore (*other, saved);
        // Loading preset 7 set gain to 58, so finding 58 rather than the incoming 63.5 proves that
        // this instance read the later save.
        EXPECT_EQ (plain (*other, "gain"), 58.0f) << "the saved block was read";
        EXPECT_EQ (currentName (*other), "Bass Glue");
        // What one restore kept must pass the next one untouched, or content would be lost with
        // every save.
        EXPECT_EQ (unknownContentOf (other->parameters.state), kept);
        EXPECT_EQ (textOf (stateOf (*other)), textOf (saved));
    }
}

TEST_F (HostState, TheLargestTreeARestoreKeepsStillSavesABlockThatRestores)
{
    using velmora::StateBlock;

    // Every character outside ASCII is written as a reference of up to ten bytes.
    const auto widest = juce::String::charToString (static_cast<juce::juce_wchar> (0x10ffff));
    // Divides half the budget among the root attributes, so their values leave the other half for
    // names and children. The widest character is written as a decimal reference to 1114111, ten
    // bytes for one counted character.
    const auto perAttribute = velmora::StateBlock::maximumUnknownCharacters / (StateBlock::maximumUnknownAttributes * 2);

    juce::String attributes;
    for (int i = 0; i < StateBlock::maximumUnknownAttributes; ++i)
        attributes << "u" << i << "=\"" << repeatedText (widest, perAttribute) << "\" ";
    // The name has a limit of its own and comes on top of the unknown content.
    attributes << "presetName=\"" << repeatedText (widest, velmora::PresetManager::maximumNameLength) << "\" presetIsUser=\"1\"";

    juce::String children;
    for (int i = 0; i < StateBlock::maximumUnknownChildren; ++i)
        children << "<Extra" << i << " a=\"" << repeatedText (widest, perAttribute / 4) << "\"/>";

    auto& p = processor();
    restore (p, block (stateText ("Parameters", attributes, changedChildren (true) + children)));
    ASSERT_EQ (plain (p, "gain"), 63.5f);

    const auto saved = stateOf (p);
    EXPECT_LT (saved.getSize(), velmora::XmlReader::maximumBytes / 4);
    std::printf ("[ figures  ] largest kept tree saves %d bytes\n", static_cast<int> (saved.getSize()));

    auto other = makeProcessor();
    restore (*other, saved);
    EXPECT_EQ (plain (*other, "gain"), 63.5f);
    EXPECT_EQ (unknownContentOf (other->parameters.state), unknownContentOf (p.parameters.state));
    EXPECT_EQ (other->parameters.state.getProperty ("presetName").toString(), repeatedText (widest, velmora::PresetManager::maximumNameLength));
}

TEST_F (HostState, AttributesNamedAsBinaryAllocateNothingAndLeaveNoTrace)
{
    // The framework's conversion would allocate the size before the dot.
    for (const auto* declared : { "-1.", "2000000000.", "50000000.", "4.AAAA", "18446744073709551615.x" })
    {
        SCOPED_TRACE (declared);
        auto& p = processor();
        // The same attribute goes on the root, on a known parameter and on an unknown child, three
        // places where it could reach the tree.
        const auto attribute = juce::String ("base64:x=\"") + declared + "\"";
        restore (p, block (stateText ("Parameters", attribute,
                                      changedChildren (true) + "<PARAM id=\"gain\" value=\"63.5\" " + attribute + "/><Extra " + attribute + "/>")));
        // The gain child carries the attribute too; dropping the attribute must not cost the child
        // its value.
        ASSERT_EQ (plain (p, "gain"), 63.5f);

        const auto saved = textOf (stateOf (p));
        EXPECT_FALSE (saved.contains ("base64")) << saved;

        auto other = makeProcessor();
        restore (*other, stateOf (p));
        EXPECT_EQ (plain (*other, "gain"), 63.5f);
    }
}

TEST_F (HostState, ANameHoldingWhatXmlCannotCarryRestoresCleaned)
{
    auto& p = processor();
    // As the framework wrote such a name into earlier projects.
    restore (p, block (stateText ("Parameters", "presetName=\"Night&#65535; Drive&#xFFFE;&#55296;\" presetIsUser=\"0\"", changedChildren (true))));
    ASSERT_EQ (plain (p, "gain"), 63.5f);
    // 65535 and 0xFFFE lie outside the characters XML 1.0 allows, and 55296 is 0xD800, half of a
    // surrogate pair. The three vanish while the space between the words stays.
    EXPECT_EQ (p.parameters.state.getProperty ("presetName").toString(), "Night Drive");

    auto other = makeProcessor();
    restore (*other, stateOf (p));
    EXPECT_EQ (plain (*other, "gain"), 63.5f);
    EXPECT_EQ (other->parameters.state.getProperty ("presetName").toString(), "Night Drive");
}

TEST_F (HostState, OneBlockSavesTheSameFromInstancesThatHeldOtherValuesBefore)
{
    // Values outside a parameter's range or between its steps: the block saved next
    // holds the value each parameter took, whatever the instance held before.
    const auto incoming = block (stateText ("Parameters", "", param ("gain", "58.0") + param ("power", "11.0") + param ("meter", "-3") + param ("peak", "abc") + param ("limit", "0.7") + param ("stereoLink", "1.0")));
    auto one = makeProcessor();
    auto two = makeProcessor();
    // The first instance holds defaults and the second starts elsewhere, so a leftover of the
    // earlier value would make the two texts differ.
    setPlain (*two, "power", 0.0f);
    setPlain (*two, "meter", 2.0f);
    setPlain (*two, "limit", 0.0f);

    restore (*one, incoming);
    restore (*two, incoming);
    EXPECT_EQ (textOf (stateOf (*one)), textOf (stateOf (*two)));
    // 11 is clamped to the top of the range and saved as 1.0; the raw number must not survive in
    // the tree.
    EXPECT_TRUE (textOf (stateOf (*one)).contains ("<PARAM id=\"power\" value=\"1.0\"/>")) << textOf (stateOf (*one));
}
