#include "GuiTestSupport.h"

// JUCE installs its X error handlers only in a standalone application. Without them Xlib's
// default handler ends the process on harmless errors, such as asking a bare Xvfb for a
// window manager's property. Naming a (never used) application factory makes the test
// process count as one; this is constant data, set before JUCE's display is opened.
static const bool countsAsApplication = []
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

namespace gui_test
{
    juce::File desktop()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    }

    static juce::MemoryBlock madeUpSysex (const juce::String& kind, const juce::String& version)
    {
        // Two SysEx messages, longer than any command, whose bodies repeat the member's
        // kind and version.
        juce::MemoryOutputStream out;
        const auto text = kind + "-" + version + "-";
        for (int message = 0; message < 2; ++message)
        {
            out.writeByte ((char) 0xf0);
            for (int i = 0; i < 400; ++i)
                out.writeByte ((char) (text[i % text.length()] & 0x7f));
            out.writeByte ((char) 0xf7);
        }
        return out.getMemoryBlock();
    }

    juce::File writePackage (const juce::File& folder, const juce::String& version,
                             std::function<juce::MemoryBlock (const juce::String&)> memberBytes)
    {
        juce::ZipFile::Builder builder;
        juce::String manifest;

        for (auto kind : { "fw2", "fw3", "fw4" })
        {
            auto bytes = memberBytes ? memberBytes (kind) : madeUpSysex (kind, version);
            const auto name = "orvane44-" + juce::String (kind) + "-" + version + ".syx";

            juce::SHA256 digest (bytes);
            manifest << digest.toHexString() << " *" << name << "\n";
            builder.addEntry (new juce::MemoryInputStream (bytes, true), 0, name, juce::Time::getCurrentTime());
        }

        builder.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true),
                          0, "orvane44-" + version + ".sha", juce::Time::getCurrentTime());

        auto file = folder.getChildFile ("orvane44-" + version + ".mfw");
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    bool pumpUntil (std::function<bool()> condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    ModalDriver::ModalDriver (Handler h) : handler (std::move (h))
    {
        startTimer (20);
    }

    ModalDriver::~ModalDriver()
    {
        stopTimer();
    }

    void ModalDriver::timerCallback()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();

        if (modal == nullptr || ! modal->isShowing())
            return;

        for (auto& p : seen)
            if (p.getComponent() == modal)
                return;

        seen.emplace_back (modal);
        titles.add (modal->getName());
        ++numHandled;
        handler (*modal);
    }

    juce::StringArray labelTexts (juce::Component& parent)
    {
        juce::StringArray texts;

        for (auto* child : parent.getChildren())
        {
            if (auto* l = dynamic_cast<juce::Label*> (child))
                texts.add (l->getText());

            texts.addArray (labelTexts (*child));
        }

        return texts;
    }

    juce::Button* findButtonWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text)
                    return b;

            if (auto* inner = findButtonWithText (*child, text))
                return inner;
        }

        return nullptr;
    }
}
