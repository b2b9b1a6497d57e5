#pragma once

#include <juce_core/juce_core.h>

/**
    Produces the text of a definitions document in a form that juce::XmlDocument can
    parse without risk: the file is read with a size limit, and a text is passed on only
    when its shape is one that the parser reads in bounded time and stack.

    juce::XmlDocument parses recursively, expands entities from a DOCTYPE (reading files
    named there when it has an input source), and loops for ever on some malformed
    inputs; a text that is refused here comes back empty, which the document reader then
    reports as an unreadable document.

    Every function keeps no state and may be called on any thread.
*/
class DefinitionsText
{
public:
    /** Larger files are treated as unreadable. */
    static constexpr juce::int64 maxFileSize = 4 * 1024 * 1024;

    /** Deeper element nesting is refused. */
    static constexpr int maxDepth = 64;

    /** The file's text (UTF-8, or UTF-16 with a byte-order mark); empty when the file is
        missing, a folder, unreadable, larger than maxFileSize, not text or not UTF-8. */
    static juce::String fromFile (const juce::File& file);

    /** The text of a file's bytes, decoded as fromFile decodes them. */
    static juce::String fromBytes (const void* data, size_t size);

    /** The text itself when it is safe to parse, otherwise empty. Safe means: no DOCTYPE,
        no entity other than the predefined and numeric ones, nesting no deeper than
        maxDepth, and nothing on which the parser would fail to make progress. */
    static juce::String vetted (const juce::String& text);

private:
    DefinitionsText() = delete;
};
