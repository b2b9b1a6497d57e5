/*
 * Sorts a command's words, in one left-to-right pass, into operands and a map of options by name,
 * which has() and value() then look up.
 */
#include "Arguments.h"

Arguments::Arguments (const juce::StringArray& args, const juce::StringArray& flags, const juce::StringArray& valueOptions)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                operands.add (args[i]);

            break;
        }

        if (! arg.startsWith ("--") || arg.length() == 2)
        {
            operands.add (arg);
            continue;
        }

        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        const bool inlineValue = arg.containsChar ('=');

        // A flag given as "--json=1" fails this test, so it is refused below unless valueOptions
        // lists it too.
        if (flags.contains (name) && ! inlineValue)
        {
            options[name] = {};
        }
        else if (valueOptions.contains (name))
        {
            // The first "=" splits, so "--input=a=b" gives "a=b". Without one, the next word is
            // taken even if it starts with "--".
            if (inlineValue)
                options[name] = arg.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                options[name] = args[++i];
            else
                throw UsageError { juce::translate ("%1 needs a value").replace ("%1", name) };
        }
        else
        {
            throw UsageError { juce::translate ("unknown option %1").replace ("%1", arg) };
        }
    }
}

bool Arguments::has (const juce::String& flag) const
{
    return options.find (flag) != options.end();
}

// The fallback stands in only for an absent option: "--input=" returns an empty string.
juce::String Arguments::value (const juce::String& option, const juce::String& fallback) const
{
    const auto found = options.find (option);
    return found != options.end() ? found->second : fallback;
}
