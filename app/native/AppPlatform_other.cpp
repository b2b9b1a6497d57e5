// Windows and macOS: a window can always be shown, MIDI needs no permission (but Windows
// gives a port to one program at a time), and the system opens a folder in its file manager.
#include "../AppPlatform.h"
#include "../WindowRepaintWatch.h"

bool AppPlatform::canShowWindows (const juce::String&)
{
    return true;
}

bool AppPlatform::openInFileManager (const juce::File& folder)
{
    return folder.startAsProcess();
}

juce::Typeface::Ptr AppPlatform::loadTypefaceFromCollection (const juce::String&)
{
    return nullptr;   // the system lists every typeface it has, collections included
}

#if JUCE_WINDOWS
namespace
{
    /** JUCE 7 on Windows hands a window's repaints to the system only at the vertical blank of
        the window's display, which it waits for through DXGI. Where DXGI gives none (Wine's
        IDXGIOutput::WaitForVBlank is a stub; a display that DXGI does not list), a window keeps
        showing what it drew first: the engine's texts and the state's hidden labels appeared
        late or never. While no vertical blank has come for a while, this hands the pending
        repaints over itself, about 30 times a second while a window has any (it learns of
        them from a WindowRepaintWatch) and not at all while none has. */
    class RepaintPump : public juce::DeletedAtShutdown,
                        private juce::Timer,
                        private juce::ComponentPeer::VBlankListener
    {
    public:
        RepaintPump()   { startTimer (intervalMs); }

        ~RepaintPump() override
        {
            stopTimer();

            for (auto* peer : listenedTo)
                if (juce::ComponentPeer::isValidPeer (peer))
                    peer->removeVBlankListener (this);
        }

    private:
        static constexpr int intervalMs = 30;    // about 30 frames a second
        static constexpr double silenceMs = 200.0;   // several vertical blanks of any display

        void wake()
        {
            pending = true;

            if (! isTimerRunning())
                startTimer (intervalMs);
        }

        void onVBlank() override
        {
            lastVBlank = juce::Time::getMillisecondCounterHiRes();
        }

        void timerCallback() override
        {
            listenToEveryPeer();
            const bool everyWindowWatched = watch.watchEveryWindow();
            pending = false;

            // Where vertical blanks come, JUCE hands the repaints over at the next one itself.
            if (juce::Time::getMillisecondCounterHiRes() - lastVBlank >= silenceMs)
            {
                // Painting may dispatch messages that close a window: the peers are counted anew each time.
                for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                    if (auto* peer = juce::ComponentPeer::getPeer (i))
                        peer->performAnyPendingRepaintsNow();
            }

            // Repaints asked for while painting, or a window that tells nothing, keep the frames going.
            if (! pending && everyWindowWatched)
                stopTimer();
        }

        void listenToEveryPeer()
        {
            listenedTo.erase (std::remove_if (listenedTo.begin(), listenedTo.end(),
                                              [] (auto* peer) { return ! juce::ComponentPeer::isValidPeer (peer); }),
                              listenedTo.end());

            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            {
                auto* peer = juce::ComponentPeer::getPeer (i);

                if (std::find (listenedTo.begin(), listenedTo.end(), peer) == listenedTo.end())
                {
                    peer->addVBlankListener (this);
                    listenedTo.push_back (peer);
                }
            }
        }

        std::vector<juce::ComponentPeer*> listenedTo;
        double lastVBlank = 0.0;
        bool pending = true;
        WindowRepaintWatch watch { [this] { wake(); } };
    };
}

void AppPlatform::keepWindowsPainted()
{
    new RepaintPump();   // a DeletedAtShutdown: JUCE deletes it after the windows
}
#else
void AppPlatform::keepWindowsPainted() {}
#endif
