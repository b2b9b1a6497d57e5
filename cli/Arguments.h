#pragma once

#include <juce_core/juce_core.h>
#include <map>

/** The exit statuses of kvu. */
namespace ExitStatus
{
    constexpr int ok = 0;          // done
    constexpr int failed = 1;      // the operation failed: refused, cancelled, update failed
    constexpr int usage = 2;       // the command line is wrong
    constexpr int noDevice = 3;    // no device answered
}

/**
    One command's arguments: its flags, its options with a value ("--input NAME" or
    "--input=NAME") and its operands, in any order; "--" ends the options.
    Anything else starting with "--" is a usage error.
*/
class Arguments
{
public:
    struct UsageError
    {
        juce::String message;
    };

    /** Throws UsageError for an unknown option or an option without its value. */
    Arguments (const juce::StringArray& args, const juce::StringArray& flags, const juce::StringArray& valueOptions);

    bool has (const juce::String& flag) const;
    juce::String value (const juce::String& option, const juce::String& fallback = {}) const;

    juce::StringArray operands;

private:
    std::map<juce::String, juce::String> options;

    JUCE_DECLARE_NON_COPYABLE (Arguments)
};
