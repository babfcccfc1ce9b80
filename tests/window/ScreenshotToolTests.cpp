/*
 * Starts the render tool as a separate process with --screenshot and checks what its caller sees:
 * the exit code, the printed text and the files left behind. The fixture gives each test an empty
 * folder of its own and deletes it afterwards, so counting the folder's children shows whether the
 * tool wrote more than it should. Two tests go through RenderToolProcess; the last one starts the
 * tool through env because it needs a changed environment.
 */
#include "tests/host/RenderToolProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
    class ScreenshotTool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; the folder exists once createDirectory has
            // run.
            folder = juce::File::createTempFile ("velmora-screenshot-test");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File folder;
    };
} // namespace

TEST_F (ScreenshotTool, WritesExactlyTheEditorsPixelsAtTheAskedScale)
{
    const auto png = folder.getChildFile ("editor.png");
    const auto result = RenderToolProcess::run ({ "--screenshot", png.getFullPathName(), "--scale", "0.5" });

    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Half of the full 2054-pixel width is 1027, so the printed size shows that the scale was
    // applied.
    EXPECT_EQ (result.output.trim(), png.getFullPathName() + ": editor 1027x354");
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1027);
    EXPECT_EQ (image.getHeight(), 354);
    // Exactly one child means that no visible temporary file was left beside the PNG.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST_F (ScreenshotTool, BadInputGetsOneMessageAndNoFile)
{
    const auto png = folder.getChildFile ("editor.png").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { { "--screenshot", png, "--scale", "0.3" }, "scale must be a number from 0.4 to 1.0, not '0.3'" },
        { { "--screenshot", png, "--scale", "1.01" }, "scale must be a number from 0.4 to 1.0, not '1.01'" },
        { { "--screenshot", png, "--scale", "abc" }, "scale must be a number from 0.4 to 1.0, not 'abc'" },
        { { "--screenshot", png, "--scale" }, "--scale needs a value" },
        { { "--screenshot" }, "--screenshot needs a value" },
        { { "--screenshot", folder.getFullPathName() }, "it is a folder" },
        { { "--screenshot", folder.getChildFile ("missing/editor.png").getFullPathName() }, "its folder does not exist" },
        { { "--screenshot", png, "--plugin", folder.getChildFile ("none.vst3").getFullPathName() }, "plug-in not found" },
        { { "--screenshot", png, "--demo" }, "unknown option for --screenshot: --demo" },
        { { "--screenshot", png, "--click", "12" }, "--click takes editor pixels X,Y, not '12'" },
        { { "--screenshot", png, "--click", "-5,20" }, "--click takes editor pixels X,Y, not '-5,20'" },
    };

    for (const auto& c : cases)
    {
        const auto result = RenderToolProcess::run (c.args);
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_NE (result.exitCode, 0);
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        EXPECT_EQ (lines.size(), 1) << result.output;
        // Indexing a StringArray out of range gives an empty string, so a silent tool fails these
        // checks instead of crashing the test.
        EXPECT_TRUE (lines[0].startsWith ("velmora-render: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.message)) << lines[0];
    }

    // Counted once after all the cases, hidden files included, so a failure here does not tell
    // which case wrote the file.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ScreenshotTool, WithoutADisplayOrXvfbSaysSo)
{
    // No DISPLAY, and no Xvfb anywhere on PATH.
    const auto png = folder.getChildFile ("editor.png");
    juce::ChildProcess process;
    // env looks up a bare program name in the new PATH, so the tool has to be given as a path.
    ASSERT_TRUE (process.start (juce::StringArray { "/usr/bin/env", "-u", "DISPLAY", "PATH=" + folder.getFullPathName(),
                                                    VELMORA_RENDER_TOOL, "--screenshot", png.getFullPathName() }));
    // Read before waiting: a child blocked on a full output pipe would not finish.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);

    EXPECT_NE (process.getExitCode(), 0u);
    EXPECT_EQ (output.trim(), "velmora-render: no X display: DISPLAY is not set and Xvfb is not installed (apt-get install xvfb)");
    EXPECT_FALSE (png.exists());
}
