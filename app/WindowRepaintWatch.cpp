/*
 * Hooks into JUCE's repaint path by giving each window's component a cached image whose
 * invalidation calls end in onChange. The constructor registers for focus changes, and the
 * destructor undoes both hooks. Windows are found only when watchEveryWindow runs, so it has to be
 * called again for later ones.
 */
#include "WindowRepaintWatch.h"

#include <algorithm>
#include <utility>

//==============================================================================
/** Tells the owner of every invalidation of the window whose component carries it; paints
    as the component would without it (only a component inside another is painted through
    its cached image). */
class WindowRepaintWatch::Watcher : public juce::CachedComponentImage
{
public:
    Watcher (WindowRepaintWatch& o, juce::Component& c) : owner (o), component (c) {}

    void paint (juce::Graphics& g) override                      { component.paintEntireComponent (g, false); }
    // Returning true lets JUCE go on with the repaint; false would stop it before it reached the
    // window's peer.
    bool invalidateAll() override                                { owner.onChange(); return true; }
    bool invalidate (const juce::Rectangle<int>&) override       { owner.onChange(); return true; }
    void releaseResources() override                             {}

private:
    WindowRepaintWatch& owner;
    juce::Component& component;
};

//==============================================================================
WindowRepaintWatch::WindowRepaintWatch (std::function<void()> callback)
    : onChange (std::move (callback))
{
    jassert (onChange != nullptr);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

WindowRepaintWatch::~WindowRepaintWatch()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // A window that is gone left a null pointer, and an image that is no Watcher belongs to
    // someone else and stays.
    for (auto& component : watched)
        if (component != nullptr && dynamic_cast<Watcher*> (component->getCachedComponentImage()) != nullptr)
            component->setCachedComponentImage (nullptr);
}

bool WindowRepaintWatch::watchEveryWindow()
{
    watched.erase (std::remove_if (watched.begin(), watched.end(), [] (const auto& c) { return c == nullptr; }),
                   watched.end());
    bool everyWindow = true;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto& component = juce::ComponentPeer::getPeer (i)->getComponent();

        if (auto* image = component.getCachedComponentImage())
        {
            everyWindow = everyWindow && dynamic_cast<Watcher*> (image) != nullptr;
            continue;
        }

        // The component owns the image from here on. The repaint can call onChange before this
        // method returns, so a caller that clears a pending flag does so afterwards.
        component.setCachedComponentImage (new Watcher (*this, component));   // repaints the window
        watched.emplace_back (&component);
    }

    return everyWindow;
}
