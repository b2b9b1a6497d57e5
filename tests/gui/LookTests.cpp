// The program's look: the one embedded typeface, the combo box font, the pop-up items as
// JUCE draws them with the program's colours, and what the panel paints. The panel here
// starts without any firmware package, so it also shows the start-up's "Error..." alert
// (answered by the test) and runs no engine.
#include "GuiTestSupport.h"
#include "app/MainComponent.h"
#include "app/AboutBox.h"
#include "app/UpdaterLookAndFeel.h"
#include <gtest/gtest.h>

namespace
{
    class LookTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gui_test::ModalDriver alerts ([this] (juce::Component& modal)
            {
                alertTexts.add (modal.getName());
                alertTexts.add (modal.getDescription());   // an alert describes itself as "title. message"

                if (auto* alert = dynamic_cast<juce::AlertWindow*> (&modal))
                {
                    alertIcon = alert->getAlertType();
                    alertButtons = alert->getNumButtons();

                    if (auto* ok = gui_test::findButtonWithText (*alert, "OK"))
                    {
                        okReturnValue = ok->getCommandID();
                        ok->triggerClick();
                        return;
                    }
                }

                modal.exitModalState (1);
            });

            panel = std::make_unique<MainComponent> ("Orvane 44 CV");
        }

        /** Brightness (0 black, 255 white) of the darkest pixel in the area. */
        static int darkest (const juce::Image& image, juce::Rectangle<int> area)
        {
            int result = 255;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    result = juce::jmin (result, (int) image.getPixelAt (x, y).getGreen());
            return result;
        }

        /** The look the program's widgets get: JUCE's default, set as the application does. */
        static juce::LookAndFeel& programLook()    { return juce::LookAndFeel::getDefaultLookAndFeel(); }

        juce::StringArray alertTexts;
        juce::MessageBoxIconType alertIcon = juce::MessageBoxIconType::NoIcon;
        int alertButtons = 0, okReturnValue = 0;
        std::unique_ptr<MainComponent> panel;
    };
}

TEST_F (LookTest, WithoutFirmwareTheStartUpSaysSoAndStartsNoEngine)
{
    EXPECT_EQ (alertTexts, juce::StringArray ({ "Error...", "Error.... No firmware file was found.\n\nThe application will quit." }));
    EXPECT_EQ (alertIcon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alertButtons, 1);
    EXPECT_EQ (okReturnValue, 1);
    ASSERT_NE (panel->getUpdater(), nullptr);
    EXPECT_FALSE (panel->getUpdater()->isThreadRunning());
}

TEST_F (LookTest, EveryFontSharesTheEmbeddedTypeface)
{
    const auto f15 = UpdaterLookAndFeel::getFont (15.0f);
    const auto f28 = UpdaterLookAndFeel::getFont (28.0f);

    EXPECT_FLOAT_EQ (f15.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (f28.getHeight(), 28.0f);
    EXPECT_EQ (f15.getStyleFlags(), juce::Font::plain);
    EXPECT_EQ (f15.getTypefacePtr(), f28.getTypefacePtr());
    EXPECT_EQ (f15.getTypefacePtr()->getName(), "Roboto");
    EXPECT_GT (f15.getStringWidthFloat ("FIRMWARE UPDATER"), 0.0f);

    // A font that only names the typeface gets the embedded one, not a system copy; others
    // keep the system's.
    EXPECT_EQ (programLook().getTypefaceForFont (juce::Font ("Roboto", 12.0f, juce::Font::plain)), f15.getTypefacePtr());
    EXPECT_NE (programLook().getTypefaceForFont (juce::Font (12.0f)), f15.getTypefacePtr());
}

TEST_F (LookTest, TheProgramsLookIsTheDefaultOfEveryWidget)
{
    ASSERT_NE (dynamic_cast<UpdaterLookAndFeel*> (&programLook()), nullptr);

    for (auto* child : panel->getChildren())
        EXPECT_EQ (&child->getLookAndFeel(), &programLook()) << child->getName();

    EXPECT_EQ (programLook().getPopupMenuFont().getTypefacePtr(), UpdaterLookAndFeel::getFont (15.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (programLook().getPopupMenuFont().getHeight(), 17.0f);
}

TEST_F (LookTest, ComboBoxFontIsAtMostFifteen)
{
    const std::pair<int, float> cases[] = { { 24, 15.0f }, { 16, 13.6f }, { 10, 8.5f }, { 40, 15.0f } };

    for (auto [height, fontHeight] : cases)
    {
        juce::ComboBox box;
        box.setSize (120, height);
        const auto font = box.getLookAndFeel().getComboBoxFont (box);
        EXPECT_FLOAT_EQ (font.getHeight(), fontHeight) << height;
        EXPECT_EQ (font.getTypefacePtr(), UpdaterLookAndFeel::getFont (15.0f).getTypefacePtr());
    }
}

TEST_F (LookTest, PopupItemsHighlightInGreyAndDimWhenInactive)
{
    struct Case { bool separator, active, highlighted; juce::Colour corner; int darkestText; int tolerance; };

    const Case cases[] = {
        { false, true,  true,  juce::Colour (0xffd0d0d0), 0,   40 },   // highlighted: grey, black text
        { false, true,  false, juce::Colours::white,      0,   40 },   // plain: black text on the menu
        { false, false, false, juce::Colours::white,      178, 20 },   // inactive: text at opacity 0.3
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::RGB, 160, 24, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);

        programLook().drawPopupMenuItem (g, { 0, 0, 160, 24 }, c.separator, c.active, c.highlighted, false, false,
                                  "1.3.2", {}, nullptr, nullptr);

        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);    // outside the 1-pixel inset
        EXPECT_EQ (image.getPixelAt (2, 2), c.corner);
        EXPECT_NEAR (darkest (image, { 30, 1, 120, 22 }), c.darkestText, c.tolerance);
    }

    juce::Image separator (juce::Image::RGB, 160, 10, true);
    {
        juce::Graphics g (separator);
        g.fillAll (juce::Colours::white);
        programLook().drawPopupMenuItem (g, { 0, 0, 160, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }

    EXPECT_EQ (separator.getPixelAt (2, 4), juce::Colours::white);                         // 5 pixels kept free
    EXPECT_NEAR (separator.getPixelAt (80, 4).getGreen(), 0xcc, 2);                       // 33000000 on white
    EXPECT_EQ (separator.getPixelAt (80, 3), juce::Colours::white);
}

TEST_F (LookTest, PanelPaintsTheRuleAndTheLogoOnGrey)
{
    auto image = panel->createComponentSnapshot (panel->getLocalBounds(), false);

    EXPECT_EQ (image.getPixelAt (600, 5), juce::Colour (0xffd0d0d0));
    EXPECT_EQ (image.getPixelAt (24, 56), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (615, 56), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (616, 56), juce::Colour (0xffd0d0d0));
    EXPECT_EQ (image.getPixelAt (24, 57), juce::Colour (0xffd0d0d0));
    EXPECT_LT (darkest (image, { 24, 11, 131, 38 }), 60);              // the logo's dark letters
    EXPECT_EQ (darkest (image, { 160, 11, 200, 38 }), 0xd0);           // nothing beside it
}

TEST_F (LookTest, AboutBoxShowsTheApplicationVersion)
{
    AboutBox box;
    box.setVersion (AboutBox::getApplicationVersion());

    auto texts = [&box]
    {
        juce::StringArray result;
        for (auto* c : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                result.add (l->getText() + "@" + l->getBounds().toString());
        return result;
    }();

    EXPECT_EQ (box.getWidth(), 320);
    EXPECT_EQ (box.getHeight(), 152);
    ASSERT_EQ (texts.size(), 3);
    EXPECT_EQ (texts[0], "Kavrin Firmware Updater@56 24 208 24");
    EXPECT_TRUE (texts[1].endsWith ("@76 104 168 24"));
    EXPECT_EQ (texts[2], "1.3.1@132 64 56 24");
}

TEST_F (LookTest, AboutBoxTextsFitTheirLabelsUncut)
{
    // A label squeezes a text that is too wide and then cuts it with an ellipsis.
    AboutBox box;
    box.setVersion (AboutBox::getApplicationVersion());

    for (auto* c : box.getChildren())
    {
        auto& label = dynamic_cast<juce::Label&> (*c);
        SCOPED_TRACE (label.getText());

        const auto room = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        EXPECT_LE (label.getFont().getStringWidthFloat (label.getText()), (float) room.getWidth());
        EXPECT_LE (label.getFont().getHeight(), (float) room.getHeight());
    }
}
