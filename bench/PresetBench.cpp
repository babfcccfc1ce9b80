// velmora-bench-presets: what a large user preset library costs the host's message
// thread: constructing an instance, restoring a project, and the same after the
// folder changed. Prints figures; sets no pass mark.
//
// usage: velmora-bench-presets [PRESETS]      (default 20000)

#include "engine/ParameterDefinitions.h"
#include "engine/VelmoraAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // Measures elapsed time on a clock that can't be set back, not CPU time, so any waiting on
    // other threads or on the disk inside work counts too.
    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    struct Figures
    {
        // The order matters: repeated fills these by position, median first.
        double median = 0.0, worst = 0.0;
    };

    // Runs work the given number of times and sorts the durations, so both figures are read by
    // position. Needs at least one run, since an empty list has no last element.
    Figures repeated (int times, const std::function<void()>& work)
    {
        std::vector<double> runs;
        for (int i = 0; i < times; ++i)
            runs.push_back (millisecondsOf (work));
        std::sort (runs.begin(), runs.end());
        // An even count takes the upper of the two middle runs, without averaging: 20 runs read
        // index 10, the eleventh fastest.
        return { runs[runs.size() / 2], runs.back() };
    }

    // Builds a saved project's state in memory: the preset's name, the mark that it is a user
    // preset, and one parameter value, packed by JUCE's own XML-to-binary helper.
    juce::MemoryBlock projectNaming (const juce::String& name)
    {
        juce::XmlElement root ("Parameters");
        root.setAttribute ("presetName", name);
        root.setAttribute ("presetIsUser", 1);
        // The root owns the child, so this pointer is good only while root lives.
        auto* gain = root.createNewChildElement ("PARAM");
        gain->setAttribute ("id", velmora::parameter::gain.id);
        // With the default count the project names Preset 10000, whose file holds gain 0.0, so the
        // project's own value differs from the preset's.
        gain->setAttribute ("value", 63.0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        return block;
    }

    // A library the user has had for a while: nothing in it changed in the last hour.
    void age (const juce::File& folder)
    {
        folder.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    }

    // Both overloads pad the label to 58 characters so that the figures line up in one column.
    void print (const char* what, double ms)
    {
        std::printf ("%-58s %9.2f ms\n", what, ms);
    }

    void print (const char* what, const Figures& f)
    {
        std::printf ("%-58s %9.2f ms median, %.2f ms worst\n", what, f.median, f.worst);
    }
} // namespace

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, as are negative counts, so there is
    // at least one preset to name.
    const int count = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20000;
    // Declared before the processors so that it outlives them.
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto home = juce::File::createTempFile ("velmora-bench-presets");
    // createTempFile only picks an unused name; the directory itself has to be made. HOME is then
    // pointed at it before any processor exists, which keeps the run out of the real user's
    // presets.
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto folder = home.getChildFile (".config/Quillbrook/Velmora/Presets");
    folder.createDirectory();

    std::printf ("velmora-bench-presets: %d user presets in %s\n", count, folder.getFullPathName().toRawUTF8());
    for (int i = 0; i < count; ++i)
    {
        const juce::String name ("Preset " + juce::String (i));
        // Names are unique, while gain cycles through 0.0 to 99.0: preset 150 gets 50.0.
        folder.getChildFile (name + ".velmora")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"" + name + "\" version=\"1\">\r\n"
                                                                                                                                        "  <PARAM id=\"gain\" value=\"" +
                              juce::String (i % 100) + ".0\"/>\r\n  <PARAM id=\"peak\" value=\"45.0\"/>\r\n"
                                                       "  <PARAM id=\"limit\" value=\"0.0\"/>\r\n</QuillbrookPreset>\r\n");
    }
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.velmora"))
        entry.getFile().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    // Comes after the files are written, because creating entries in a folder renews its
    // modification time.
    age (folder);

    // A project opening: the first instance made, then its state restored at once. The
    // restore takes the values without the folder; the named preset is selected when the
    // reading ends, here waited for as an open editor's preset bar would.
    const auto project = projectNaming ("Preset " + juce::String (count / 2));
    // Held by pointer so that construction happens inside the timed call while the instance lives
    // on for the later figures.
    std::unique_ptr<VelmoraAudioProcessor> first;
    print ("construction, first instance (the folder read on a thread)", millisecondsOf ([&]
                                                                                         { first = std::make_unique<VelmoraAudioProcessor>(); }));
    print ("restore naming a user preset just after", millisecondsOf ([&]
                                                                      { first->setStateInformation (project.getData(), static_cast<int> (project.getSize())); }));
    // The index is discarded; the call is made for its waiting.
    print ("then the rest of the reading and the selection, waited for", millisecondsOf ([&]
                                                                                         { first->presetManager.getCurrentIndex(); }));
    // Stops the run if the restore did not end on the named preset, as the figures would then
    // describe something else.
    if (first->presetManager.getEntries()[static_cast<size_t> (first->presetManager.getCurrentIndex())].name != "Preset " + juce::String (count / 2))
    {
        std::fprintf (stderr, "the restored project's preset is not selected\n");
        return 1;
    }
    // Expects 31 entries besides the files written above, so 20031 by default. A change in the
    // number of those others must be matched here.
    if (first->presetManager.getEntries().size() != static_cast<size_t> (31 + count))
    {
        std::fprintf (stderr, "the catalogue lists %d entries, not %d\n", static_cast<int> (first->presetManager.getEntries().size()), 31 + count);
        return 1;
    }

    // Each run also destroys its instance, so the figure covers both, with the first instance
    // still alive.
    print ("construction, another instance (folder unchanged)", repeated (20, []
                                                                          { VelmoraAudioProcessor another; }));

    print ("restore naming a user preset (folder unchanged)", repeated (50, [&]
                                                                        { first->setStateInformation (project.getData(), static_cast<int> (project.getSize())); }));

    // The user saved one more preset in another program: the folder is listed again,
    // and only the new file is read.
    int added = 0;
    // The counter gives each run a new file name, Added 0 to Added 9, so the folder really changes
    // every time. Writing that small file is part of the figure.
    print ("restore after a file was added (folder listed again)", repeated (10, [&]
                                                                             {
        first->presetManager.getPresetFolder().getChildFile ("Added " + juce::String (added++) + ".velmora")
            .replaceWithText ("<QuillbrookPreset name=\"Added\"/>");
        first->setStateInformation (project.getData(), static_cast<int> (project.getSize())); }));

    // The name stays the same, so runs after the first save under a name already used.
    print ("save of a user preset (folder listed again)", repeated (10, [&]
                                                                    { first->presetManager.saveUser ("Saved"); }));

    // Large files whose attribute names are all distinct, beside the library.
    for (int f = 0; f < 15; ++f)
    {
        std::string text = "<QuillbrookPreset name=\"Large " + std::to_string (f) + "\">";
        // Stopping 64 bytes short of 1048576 leaves room for the last attribute and the closing
        // tags, so the file ends just under 1 MiB.
        for (int e = 0; text.size() < (1u << 20) - 64; ++e)
        {
            text += "<p";
            // At most 64 attributes go in an element. File, element and attribute numbers are
            // parted by letters, so f1e11a1 and f11e1a1 stay different.
            for (int a = 0; a < 64 && text.size() < (1u << 20) - 64; ++a)
                text += " f" + std::to_string (f) + "e" + std::to_string (e) + "a" + std::to_string (a) + "=\"\"";
            text += "/>";
        }
        text += "</QuillbrookPreset>";
        folder.getChildFile ("Large " + juce::String (f) + ".velmora").replaceWithData (text.data(), text.size());
    }
    // Timed once, since the files are new to the instance only the first time.
    print ("restore after 15 files of 1 MB with distinct names arrived", millisecondsOf ([&]
                                                                                         { first->setStateInformation (project.getData(), static_cast<int> (project.getSize())); }));

    // A state block of 1 MB whose attribute names are all distinct.
    {
        std::string text = "<Parameters>";
        for (int e = 0; text.size() < (1u << 20) - 64; ++e)
        {
            text += "<x";
            // The underscore keeps names distinct: s1_11 and s11_1 would both be s111 without it.
            for (int a = 0; a < 64 && text.size() < (1u << 20) - 64; ++a)
                text += " s" + std::to_string (e) + "_" + std::to_string (a) + "=\"\"";
            text += "/>";
        }
        text += "</Parameters>";
        juce::MemoryOutputStream block;
        // Lays the block out by hand as copyXmlToBinary does: a marker, the text's length, the
        // text and a closing zero. The length counts neither the eight header bytes nor the zero.
        block.writeInt (0x21324356);
        block.writeInt (static_cast<int> (text.size()));
        block.write (text.data(), text.size());
        block.writeByte (0);
        print ("restore of a 1 MB block of distinct attribute names", millisecondsOf ([&]
                                                                                      { first->setStateInformation (block.getData(), static_cast<int> (block.getDataSize())); }));
    }

    // The instance goes before the folder it works in is deleted.
    first.reset();
    home.deleteRecursively();
    return 0;
}
