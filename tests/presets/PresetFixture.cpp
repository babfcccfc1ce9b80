/*
 * Gives each preset test a home directory of its own and helpers to build processors, place preset
 * files and read or set parameters in plain units. SetUp redirects HOME before a processor exists,
 * and TearDown destroys the shared processor before putting HOME back and deleting the directory.
 */
#include "tests/presets/PresetFixture.h"

#include <cstdlib>

juce::String folderContents (const juce::File& folder)
{
    juce::StringArray result;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        result.add (file.getFileName());
    // A directory scan has no fixed order, so sorting is what makes the joined text comparable.
    result.sort (false);
    return result.joinIntoString ("|");
}

void HostNotifications::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.push_back ({ Event::change, index, value });
}

void HostNotifications::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // A gesture carries no value, so the field is filled with 0 and means nothing for this kind.
    events.push_back ({ Event::gestureBegin, index, 0.0f });
}

void HostNotifications::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.push_back ({ Event::gestureEnd, index, 0.0f });
}

int HostNotifications::changes() const
{
    return static_cast<int> (std::count_if (events.begin(), events.end(), [] (const Event& e)
                                            { return e.kind == Event::change; }));
}

//==============================================================================
void PresetFixture::SetUp()
{
    previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // This only picks an unused path; the directory exists once the next statement has created it.
    home = juce::File::createTempFile ("velmora-home");
    ASSERT_TRUE (home.createDirectory());

    // The framework resolves "~" through getenv ("HOME").
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

void PresetFixture::TearDown()
{
    // The processor goes first, while HOME still names the folder it was built on.
    main.reset();
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

std::unique_ptr<VelmoraAudioProcessor> PresetFixture::makeProcessor()
{
    return std::make_unique<VelmoraAudioProcessor>();
}

VelmoraAudioProcessor& PresetFixture::processor()
{
    // Built on first use, so a test can write preset files first and have the new instance list
    // them. Later calls return the same object until it is reset.
    if (main == nullptr)
        main = makeProcessor();
    return *main;
}

juce::File PresetFixture::presetFolder() const
{
    return home.getChildFile (".config/Quillbrook/Velmora/Presets");
}

juce::File PresetFixture::writePreset (const juce::String& fileName, const juce::String& text)
{
    // Creates missing parent folders too, so a preset can be written before anything has been
    // saved.
    presetFolder().createDirectory();
    auto file = presetFolder().getChildFile (fileName);
    file.replaceWithText (text);
    return file;
}

juce::RangedAudioParameter& PresetFixture::parameter (VelmoraAudioProcessor& p, const char* id)
{
    auto* found = p.parameters.getParameter (id);
    // The function returns a reference, so a fatal GoogleTest assertion cannot be used here; the
    // exception ends the test with the missing id in its message.
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

float PresetFixture::plain (VelmoraAudioProcessor& p, const char* id)
{
    auto& param = parameter (p, id);
    // The parameter stores 0..1, so its own range turns that into plain units: 0.4 on a range of
    // 0..100 reads as 40.
    return param.convertFrom0to1 (param.getValue());
}

void PresetFixture::setPlain (VelmoraAudioProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

juce::StringArray PresetFixture::names (const VelmoraAudioProcessor& p) const
{
    juce::StringArray result;
    for (const auto& entry : p.presetManager.getEntries())
        result.add (entry.name);
    return result;
}

juce::String PresetFixture::currentName (const VelmoraAudioProcessor& p) const
{
    // Requires the current index to lie inside the catalogue; the cast would turn a negative index
    // into a huge one.
    return p.presetManager.getEntries()[static_cast<size_t> (p.presetManager.getCurrentIndex())].name;
}
