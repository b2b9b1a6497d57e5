/*
 * Picks a strip program from an executable's first bytes and runs it as a child process that
 * writes a stripped copy. programFor reads a Header and turns the format it finds into a bare
 * program name, or an empty string when it knows none; run resolves such a name, or a path,
 * through locate and starts what it finds. The two share no state, so a caller may skip programFor
 * and give run a program of its own choice.
 */
#include "package/ExecutableStrip.h"

namespace ExecutableStrip
{

namespace
{
    /** The file's first bytes, and for a PE its machine field (0 when it is not one). */
    struct Header
    {
        // Holds at most 64 bytes: fewer for a shorter file, none for one that would not open.
        juce::MemoryBlock start;
        juce::uint16 peMachine = 0;

        explicit Header (const juce::File& file)
        {
            juce::FileInputStream in (file);

            if (in.failedToOpen())
                return;

            in.readIntoMemoryBlock (start, 64);

            if (start.getSize() == 64 && start[0] == 'M' && start[1] == 'Z')
            {
                // The last four bytes of the 64-byte DOS header, at 0x3c, give the position of the
                // PE signature, low byte first: 80 00 00 00 means 128. The machine field is the
                // two bytes after the four-byte signature, hence the six bytes read from there. A
                // position past the end gives a short read and leaves peMachine at 0.
                const auto peOffset = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (start.getData()) + 0x3c);
                char pe[6] {};

                if (in.setPosition (peOffset) && in.read (pe, 6) == 6 && std::memcmp (pe, "PE\0\0", 4) == 0)
                    peMachine = juce::ByteOrder::littleEndianShort (pe + 4);
            }
        }

        bool startsWith (std::initializer_list<juce::uint8> bytes) const
        {
            if (start.getSize() < bytes.size())
                return false;

            size_t i = 0;

            // The cast matters: MemoryBlock hands out plain char, which may be signed, and 0xcf
            // would then compare as a negative number and not match.
            for (auto b : bytes)
                if ((juce::uint8) start[i++] != b)
                    return false;

            return true;
        }

        bool isElf() const      { return startsWith ({ 0x7f, 'E', 'L', 'F' }); }

        bool isMachO() const
        {
            // The 64-bit and 32-bit magic numbers, each in both byte orders.
            return startsWith ({ 0xcf, 0xfa, 0xed, 0xfe }) || startsWith ({ 0xce, 0xfa, 0xed, 0xfe })
                || startsWith ({ 0xfe, 0xed, 0xfa, 0xcf }) || startsWith ({ 0xfe, 0xed, 0xfa, 0xce })
                || startsWith ({ 0xca, 0xfe, 0xba, 0xbe });     // universal
        }
    };

    juce::String mingwStripFor (juce::uint16 machine)
    {
        switch (machine)
        {
            case 0x8664: return "x86_64-w64-mingw32-strip";
            case 0x014c: return "i686-w64-mingw32-strip";
            case 0xaa64: return "aarch64-w64-mingw32-strip";
            default:     return "x86_64-w64-mingw32-strip";
        }
    }

    /** The program as it will be run: a path as it is, a name found on PATH, or nothing. */
    juce::File locate (const juce::String& program)
    {
        // A path is resolved against the working directory without a look at PATH; whether the
        // file exists is left for run to check.
        if (program.containsChar (juce::File::getSeparatorChar()) || juce::File::isAbsolutePath (program))
            return juce::File::getCurrentWorkingDirectory().getChildFile (program);

        const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                                                            juce::File::getSeparatorChar() == '\\' ? ";" : ":", {});

        for (const auto& folder : folders)
        {
            if (folder.isEmpty())
                continue;

            // Both spellings are tried in one folder before the next, so the order of PATH counts
            // for more than the suffix.
            for (const auto* suffix : { "", ".exe" })
                if (const auto candidate = juce::File (folder).getChildFile (program + suffix); candidate.existsAsFile())
                    return candidate;
        }

        return {};
    }
}

juce::String programFor (const juce::File& executable)
{
    const Header header (executable);

    // On Windows itself a strip that knows PE files goes by its plain name.
   #if JUCE_WINDOWS
    constexpr bool onWindows = true;
   #else
    constexpr bool onWindows = false;
   #endif

    if (header.peMachine != 0)
        return onWindows ? juce::String ("strip") : mingwStripFor (header.peMachine);

    if (header.isElf() || header.isMachO())
        return "strip";

    return {};
}

juce::Result run (const juce::String& program, const juce::File& input, const juce::File& output)
{
    const auto located = locate (program);

    if (located == juce::File() || ! located.existsAsFile())
        return juce::Result::fail (juce::translate ("%1 not found: name a strip program with --strip PROGRAM, "
                                                    "or append to the file as it is with --no-strip").replace ("%1", program));

    juce::ChildProcess strip;

    if (! strip.start (juce::StringArray { located.getFullPathName(), "-o", output.getFullPathName(), input.getFullPathName() }))
        return juce::Result::fail (juce::translate ("cannot start %1").replace ("%1", located.getFullPathName()));

    // Read before the wait: a child that fills its output pipe blocks until somebody empties it.
    const auto said = strip.readAllProcessOutput().trim();

    if (! strip.waitForProcessToFinish (60000))
    {
        strip.kill();
        return juce::Result::fail (juce::translate ("%1 did not end within a minute").replace ("%1", program));
    }

    const auto status = strip.getExitCode();

    // A zero status alone is not enough, the output file must be there too. What the program
    // printed is added after the replacements, so a "%1" in it stays as printed.
    if (status != 0 || ! output.existsAsFile())
        return juce::Result::fail (juce::translate ("%1 failed on %2 (status %3)").replace ("%3", juce::String (status))
                                                                                 .replace ("%2", input.getFullPathName())
                                                                                 .replace ("%1", program)
                                   + (said.isNotEmpty() ? ":\n" + said : juce::String()));

    return juce::Result::ok();
}

} // namespace ExecutableStrip
