#include "DefinitionsText.h"
#include "firmware/RegularFile.h"

#include <cstring>

namespace
{
    using Text = juce::String::CharPointerType;

    bool startsWith (Text p, const char* ascii)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (ascii),
                                                      (int) std::strlen (ascii)) == 0;
    }

    /** The characters that juce::XmlDocument accepts in tag and attribute names. */
    bool isNameChar (juce::juce_wchar c)
    {
        static const juce::uint32 ascii[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if (c < 160)
            return (ascii[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c)
                 || c == '_' || c == '-' || c == ':' || c == '.';
    }

    Text endOfName (Text p)
    {
        while (isNameChar (*p))
            ++p;

        return p;
    }

    bool isXmlName (Text start, Text end)
    {
        return juce::XmlElement::isValidXmlName (juce::String (start, end));
    }

    /**
        Walks a text the way juce::XmlDocument reads it, without recursion, and accepts it
        only when the parser's walk over it is bounded: each step below mirrors one of the
        parser's, and everything on which the parser would recurse deeply, expand a DTD
        entity or stop making progress is refused. Everything the parser ignores after the
        root element is ignored here too.
    */
    class ShapeCheck
    {
    public:
        explicit ShapeCheck (Text text) : p (text) {}

        bool accepts()
        {
            if (! skipSpaceAndComments())
                return false;

            if (startsWith (p, "<!DOCTYPE") || *p != '<')
                return false;

            const auto root = readStartTag();

            if (root != Tag::opened)
                return root == Tag::selfClosed;

            for (int depth = 1; depth > 0;)
            {
                const auto before = p;

                if (! skipSpaceAndComments())
                    return false;

                if (*p == '<')
                {
                    if (p[1] == '/')
                    {
                        const auto close = p.indexOf ((juce::juce_wchar) '>');

                        if (close < 0)
                            return false;

                        p += close + 1;
                        --depth;
                    }
                    else if (p[1] == '!' && startsWith (p + 2, "[CDATA["))
                    {
                        p += 9;

                        if (! skipPast ("]]>"))
                            return false;
                    }
                    else
                    {
                        const auto tag = readStartTag();

                        if (tag == Tag::bad || (tag == Tag::opened && ++depth > DefinitionsText::maxDepth))
                            return false;
                    }

                    continue;
                }

                // A run of text, read from before the blanks as the parser does. Where it
                // would stop at once (a processing instruction behind blanks), the parser
                // would go round for ever.
                p = before;

                if (! readText() || p == before)
                    return false;
            }

            return true;
        }

    private:
        enum class Tag { selfClosed, opened, bad };

        bool skipPast (const char* terminator)
        {
            const auto index = p.indexOf (juce::CharPointer_ASCII (terminator));

            if (index < 0)
                return false;

            p += index + (int) std::strlen (terminator);
            return true;
        }

        bool atComment() const
        {
            return *p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-';
        }

        bool skipComment()
        {
            p += 4;
            return skipPast ("-->");
        }

        /** Blanks, comments and processing instructions; false at the end of the text. */
        bool skipSpaceAndComments()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (p.isEmpty())
                    return false;

                if (atComment())
                {
                    if (! skipComment())
                        return false;

                    continue;
                }

                if (*p == '<' && p[1] == '?')
                {
                    p += 2;

                    if (! skipPast ("?>"))
                        return false;

                    continue;
                }

                return true;
            }
        }

        /** From '<' to the end of the start tag. */
        Tag readStartTag()
        {
            ++p;
            auto end = endOfName (p);

            if (end == p)
            {
                if (! skipSpaceAndComments())
                    return Tag::bad;

                end = endOfName (p);

                if (end == p)
                    return Tag::bad;
            }

            // The parser reads a wider set of names than XML allows and juce::XmlElement
            // asserts on one outside it: such a name makes no definitions document.
            if (! isXmlName (p, end))
                return Tag::bad;

            p = end;

            for (;;)
            {
                if (! skipSpaceAndComments())
                    return Tag::bad;

                if (*p == '/' && p[1] == '>')
                {
                    p += 2;
                    return Tag::selfClosed;
                }

                if (*p == '>')
                {
                    ++p;
                    return Tag::opened;
                }

                if (! isNameChar (*p) || ! isXmlName (p, endOfName (p)))
                    return Tag::bad;

                p = endOfName (p);

                if (! skipSpaceAndComments() || p.getAndAdvance() != '=' || ! skipSpaceAndComments())
                    return Tag::bad;

                if ((*p != '"' && *p != '\'') || ! readQuoted())
                    return Tag::bad;
            }
        }

        bool readQuoted()
        {
            const auto quote = p.getAndAdvance();

            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return false;

                if (c == quote)
                {
                    ++p;
                    return true;
                }

                if (! readCharacter())
                    return false;
            }
        }

        /** Character data up to the next tag; comments inside it are skipped. */
        bool readText()
        {
            for (;;)
            {
                const auto c = *p;

                if (c == '<')
                {
                    if (! atComment())
                        return true;

                    if (! skipComment())
                        return false;

                    continue;
                }

                if (c == 0 || ! readCharacter())
                    return false;
            }
        }

        /** One character of text or of an attribute value, or an entity. */
        bool readCharacter()
        {
            if (*p == '&')
                return readEntity();

            ++p;
            return true;
        }

        /** Only the five predefined entities and character references of real characters. */
        bool readEntity()
        {
            ++p;

            for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (name);

                if (juce::CharacterFunctions::compareIgnoreCaseUpTo (p, juce::CharPointer_ASCII (name), length) == 0)
                {
                    p += length;
                    return true;
                }
            }

            if (*p != '#')
                return false;

            ++p;
            const bool hex = (*p == 'x' || *p == 'X');

            if (hex)
                ++p;

            juce::int64 code = 0;
            int digits = 0;

            for (; *p != ';'; ++p)
            {
                const auto value = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                       : (juce::CharacterFunctions::isDigit (*p) ? (int) (*p - '0') : -1);

                if (value < 0 || ++digits > (hex ? 8 : 12))
                    return false;

                code = code * (hex ? 16 : 10) + value;
            }

            ++p;
            return digits > 0 && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }

        Text p;
    };
}

juce::String DefinitionsText::fromFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // One byte more than allowed tells a file at the limit from a larger one; the limit
    // also holds for files whose size the system does not report.
    juce::MemoryOutputStream data;
    data.writeFromInputStream (in, maxFileSize + 1);

    return fromBytes (data.getData(), data.getDataSize());
}

juce::String DefinitionsText::fromBytes (const void* data, size_t size)
{
    if ((juce::int64) size > maxFileSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                        || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) size);

    size_t start = 0;

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        start = 3;

    if (std::memchr (bytes + start, 0, size - start) != nullptr
         || ! juce::CharPointer_UTF8::isValidString (bytes + start, (int) (size - start)))
        return {};

    return juce::String::fromUTF8 (bytes + start, (int) (size - start));
}

juce::String DefinitionsText::vetted (const juce::String& text)
{
    return ShapeCheck (text.getCharPointer()).accepts() ? text : juce::String();
}
