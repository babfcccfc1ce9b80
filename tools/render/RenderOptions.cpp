/*
 * Turns command-line arguments into render options and builds the help text. Parsing goes through
 * the arguments once, checking each value as it is met, and then tests the combination of files,
 * which can only be judged when all arguments are known. Parameter names and ranges come from the
 * shared parameter definitions, so the help, the checks and the error messages agree with one
 * another. Failures are returned as a message for the user, success as an empty string. No file is
 * opened here; paths are only resolved and compared.
 */
#include "tools/render/RenderOptions.h"

#include "engine/ParameterDefinitions.h"

#include <cmath>

namespace velmora::render
{
    namespace
    {
        // Values are given as the user reads them (gain=55, limit=1, meter=2).
        const ParameterDefinition* findDefinition (const juce::String& id)
        {
            // The result is null for an unknown id, so callers must test it before use.
            return parameter::find (id.toRawUTF8());
        }

        // "0 to 100" for a knob, "0, 1 or 2" for the positions of a switch or the selector.
        juce::String valuesText (const ParameterDefinition& definition)
        {
            // A continuous parameter needs only its two ends; a discrete one goes on to have each
            // position spelled out.
            if (! definition.isDiscrete())
                return juce::String (definition.minimum) + " to " + juce::String (definition.maximum);

            juce::StringArray positions;
            for (auto position = static_cast<int> (definition.minimum); position <= static_cast<int> (definition.maximum); ++position)
                positions.add (juce::String (position));

            // The second number is how many entries to join, so all but the last are separated by
            // commas and the last follows "or". Positions 0 to 2 give "0, 1 or 2", and 0 to 1 give
            // "0 or 1".
            return positions.joinIntoString (", ", 0, positions.size() - 1) + " or " + positions[positions.size() - 1];
        }

        // One line per set of values: "gain, peak: 0 to 100".
        juce::String valuesByParameter (const juce::String& indent)
        {
            // The texts already handled are remembered in values, while lines collects the
            // finished output.
            juce::StringArray values, lines;
            for (const auto* definition : parameter::all)
            {
                const auto text = valuesText (*definition);
                // The first parameter with a given text gathers the ids of all the others that
                // share it; those are then skipped when the outer loop reaches them. Lines thus
                // appear in the order in which each range first occurs among the definitions.
                if (! values.contains (text))
                {
                    values.add (text);
                    juce::StringArray ids;
                    for (const auto* other : parameter::all)
                        if (valuesText (*other) == text)
                            ids.add (other->id);
                    lines.add (indent + ids.joinIntoString (", ") + ": " + text + "\n");
                }
            }

            // Each line already ends in a newline, so they are joined with nothing between them.
            return lines.joinIntoString ({});
        }

        // Lists the ids in definition order for the message about an unknown one, so a mistyped
        // --set shows the possible choices.
        juce::String knownIds()
        {
            juce::StringArray ids;
            for (const auto* definition : parameter::all)
                ids.add (definition->id);

            return ids.joinIntoString (", ");
        }

        // Accepts text only if the whole of it is one finite number. This has to be settled before
        // the text is converted, because getFloatValue reports no error: it would turn "abc" into
        // 0 and "5x" into 5.
        bool isNumber (const juce::String& text)
        {
            const auto trimmed = text.trim();
            if (trimmed.isEmpty())
                return false;

            // The pointer refers to the characters held by trimmed, which must therefore stay
            // alive and unchanged until the last test on end.
            const auto* start = trimmed.toRawUTF8();
            char* end = nullptr;
            const auto value = std::strtod (start, &end);
            // An end still at the start means nothing was read, and one short of the terminator
            // means something was left over, as the x in "5x". strtod also accepts "inf" and "nan"
            // and overflows "1e999" to infinity; the finite test turns these away.
            return end != start && *end == 0 && std::isfinite (value);
        }
    } // namespace

    // Builds the text at run time so that ids, names and ranges are taken from the definitions. A
    // parameter added there appears in the help without a change here.
    juce::String RenderOptions::usage()
    {
        const juce::String sideChain (parameter::scExternal.id);
        // Twenty spaces match the column where the descriptions start in the literal lines, so
        // continuation lines and the generated ranges line up beneath them. A change to that
        // column must be made in both places.
        const auto indent = juce::String::repeatedString (" ", 20);

        // Neighbouring literals merge into one, and wrapping that in a String lets the following +
        // operators append. Two plain character pointers could not be added.
        return juce::String ("usage: velmora-render [options] INPUT.wav OUTPUT.wav\n"
                             "       velmora-render [options] --demo OUTPUT.wav\n"
                             "       velmora-render --list-programs | --list-parameters [--plugin PATH]\n"
                             "options:\n"
                             "  --plugin PATH     the Velmora.vst3 bundle to load (default: the one built with this tool)\n"
                             "  --key FILE        WAV file fed to the side-chain input; switches ") +
               parameter::scExternal.name + " on\n" + indent + "(" + sideChain + "=1) unless --set " + sideChain + "=0 is given, in which case the key\n" + indent + "is fed but not listened to. Without --key the side-chain input is disabled.\n" + "  --set ID=VALUE    set a parameter before rendering, e.g. --set " + parameter::gain.id + "=55 --set " + parameter::limit.id + "=1\n" + valuesByParameter (indent) + indent + "(--list-parameters says what each value means)\n" + "  --program NAME|N  load a factory program before the --set values: a number from 0 (Init)\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "                    to 30, or a name in any case (--list-programs shows them)\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  --state FILE      restore a saved host state block first (before --program and --set)\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  --save-state FILE write the host state block once the parameters are set\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  --block N         block size in samples (default 512)\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  --list-programs   print the factory programs' numbers and names\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  --list-parameters print each parameter's id, name, range, default and value texts\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "       velmora-render --screenshot FILE.png [--scale S] [--click X,Y]... [--plugin PATH]\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  opens the editor in a window (under a private Xvfb when DISPLAY is not set), plays the demo\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  through the main and side-chain inputs with the side-chain switched to external, and writes\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  a PNG of the editor's pixels; --scale 0.4 ... 1.0 resizes the window first; each --click\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  clicks the pointer at editor pixels X,Y (with xdotool) before the picture is taken.\n"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "  Only --screenshot needs an X display; renders and lists need none.\n";
    }

    // Expects the arguments without the program's own name, which would otherwise count as a file.
    // Options are filled in while reading, so after an error message they may be half set and
    // should not be used. Fields whose option is not given keep the value they came in with, apart
    // from the plug-in path.
    juce::String RenderOptions::parse (const juce::StringArray& args, RenderOptions& options)
    {
        // The default path is fixed at build time and set before the loop, so that --plugin can
        // replace it.
        options.plugin = juce::File (VELMORA_DEFAULT_PLUGIN);
        // Arguments that are not options are collected here and given their meaning only after the
        // loop, because --demo may come before or after them and changes how many are expected.
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Advances the loop's own index, so the value is not looked at again as an argument.
            // Whatever comes next is taken, even if it starts with dashes; only the end of the
            // list counts as a missing value.
            const auto needsValue = [&] (juce::String& value) -> bool
            {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            };

            juce::String value;

            if (arg == "--demo")
            {
                options.demo = true;
            }
            else if (arg == "--list-programs")
            {
                options.listPrograms = true;
            }
            else if (arg == "--list-parameters")
            {
                options.listParameters = true;
            }
            else if (arg == "--plugin" || arg == "--key" || arg == "--set" || arg == "--program" || arg == "--block" || arg == "--state" || arg == "--save-state")
            {
                if (! needsValue (value))
                    return arg + " needs a value";

                // Relative paths are resolved against the working directory, while an absolute
                // path replaces it. All file options become full paths this way, which the
                // comparisons at the end depend on.
                if (arg == "--plugin")
                    options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--key")
                    options.key = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--program")
                    options.program = value;
                else if (arg == "--state")
                    options.stateToRestore = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--save-state")
                    options.stateToSave = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--block")
                {
                    // An empty text passes containsOnly, so it needs its own test. Allowing digits
                    // only rules out signs and fractions, and the limit of six characters is
                    // checked before conversion so that the number cannot overflow an int. "0" is
                    // refused by the last test, while "000512" is accepted as 512.
                    if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6 || value.getIntValue() < 1)
                        return "block size must be a whole number from 1 to 999999, not '" + value + "'";
                    options.blockSize = value.getIntValue();
                }
                else
                {
                    // Splits at the first equals sign and trims both sides, so a quoted "gain =
                    // 55" gives "gain" and "55".
                    const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                    const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

                    // Without an equals sign the id would be the entire value, so its presence is
                    // tested separately; "=55" fails on the empty id instead.
                    if (! value.contains ("=") || id.isEmpty())
                        return "--set needs ID=VALUE, not '" + value + "'";

                    const auto* range = findDefinition (id);
                    if (range == nullptr)
                        return "unknown parameter '" + id + "' (known: " + knownIds() + ")";

                    // Must come before the conversion below, so that the range checks never judge
                    // a 0 that stands for unreadable text.
                    if (! isNumber (text))
                        return "value for " + id + " is not a number: '" + text + "'";

                    const auto number = text.getFloatValue();
                    // Switches and selectors accept whole positions only: "1.0" passes as 1, but
                    // "0.5" is refused even though it lies between 0 and 1. The message names
                    // every position instead of just the ends.
                    if (range->isDiscrete() && (number != std::round (number) || number < range->minimum || number > range->maximum))
                        return "value for " + id + " must be " + valuesText (*range) + ", not " + text + " (--list-parameters shows what each means)";

                    // Only continuous parameters can still fail here. Both ends of the range are
                    // allowed.
                    if (number < range->minimum || number > range->maximum)
                        return "value for " + id + " must be from " + juce::String (range->minimum) + " to " + juce::String (range->maximum) + ", not " + text;

                    // A repeated id keeps its first place in the order but takes its latest value.
                    // After gain=10, limit=1 and gain=20, the order is gain, limit, with gain at
                    // 20.
                    if (! options.settingOrder.contains (id))
                        options.settingOrder.add (id);
                    // Stores the user's text rather than the converted number; whoever applies the
                    // setting converts it again.
                    options.settings.set (id, text);
                }
            }
            else if (arg.startsWith ("--"))
            {
                // Known options were matched above, so anything else with two dashes is refused
                // rather than taken for a file name. An argument with a single dash still counts
                // as a file.
                return "unknown option " + arg;
            }
            else
            {
                positional.add (arg);
            }
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();

        // A listing needs no signal, so it returns before the file counts are checked. Other
        // options given with it, such as --key or --set, are still checked on their own but do not
        // cause a refusal.
        if (options.listPrograms || options.listParameters)
        {
            if (! positional.isEmpty() || options.demo)
                return "--list-programs and --list-parameters take no files";
            return {};
        }

        if (options.demo)
        {
            // The demo signal replaces the input file, so the single name is the output and
            // options.input is left unset.
            if (positional.size() != 1)
                return "--demo needs exactly one output file";
            options.output = cwd.getChildFile (positional[0]);
        }
        else
        {
            if (positional.size() != 2)
                return "need an input and an output file";
            options.input = cwd.getChildFile (positional[0]);
            options.output = cwd.getChildFile (positional[1]);

            // Both are full paths by now, so a relative and an absolute spelling of the same
            // location are recognised as equal.
            if (options.input == options.output)
                return "the output file must not be the input file";
        }

        // The key may be the same file as the input, since both are only read; just the output
        // must differ from it.
        if (options.key != juce::File() && options.key == options.output)
            return "the output file must not be the key file";

        if (options.stateToRestore != juce::File() && options.stateToRestore == options.output)
            return "the output file must not be the state file";

        // An unset input or key is an empty File and cannot equal the path given here, so neither
        // needs a test of its own. The file given to --state is deliberately absent from the
        // comparison: a render restores the old state before it saves the new one, so one file can
        // serve for both.
        if (options.stateToSave != juce::File() && (options.stateToSave == options.output || options.stateToSave == options.input || options.stateToSave == options.key))
            return "--save-state must name a file other than the input, key and output files";

        return {};
    }
} // namespace velmora::render
