#pragma once

// Shared by the reverb panel's tests: performer moves without a mouse, the panel's pop-ups
// answered by the test, and a preset folder under a temporary home.

#include "support/TemporaryHome.h"
#include "ui/effects/ReverbPanel.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reverbtest
{
// A click on a button that toggles: the state flips, then its click action runs.
inline void clickToggle (juce::Button& b)
{
    b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
}

// A performer's turn of a knob: its value handler runs.
inline void turn (KnobComponent& knob, double value)
{
    knob.slider.setValue (value, juce::sendNotificationSync);
}

inline void mouseDownAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> pos (x, y);
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false);
    c.mouseDown (e);
}

// The panel's menu, choosers and alerts, answered by the test instead of a person.
struct Dialogs
{
    struct Menu { juce::PopupMenu menu; std::function<void (int)> done; };
    struct Choice { bool forSave; std::function<void (const juce::File&)> done; };
    struct Question { juce::String title, message, confirmText; std::function<void (bool)> done; };

    std::vector<Menu> menus;
    std::vector<Choice> choices;
    std::vector<Question> questions;
    std::vector<std::pair<juce::String, juce::String>> alerts;

    explicit Dialogs (ReverbPanel& panel)
    {
        auto& presets = panel.presetKit.popups;
        presets.showMenu = [this] (const juce::PopupMenu& m, std::function<void (int)> done) { menus.push_back ({ m, std::move (done) }); };
        presets.chooseFile = [this] (const PresetPopups::ChooserRequest& r, std::function<void (const juce::File&)> done)
        { choices.push_back ({ r.forSaving(), std::move (done) }); };
        presets.confirm = [this] (const PresetPopups::Question& q, std::function<void (bool)> done)
        { questions.push_back ({ q.title, q.message, q.confirmText, std::move (done) }); };
        presets.tell = [this] (const PresetFiles::Alert& a) { alerts.emplace_back (a.title, a.message); };
    }
};

// One line per menu entry, submenus indented: "id text" with "*" for a ticked item, "--" for a
// separator, "[header]" for a section header and "> text" for a submenu.
inline void describeMenu (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "--");
        else if (item.isSectionHeader)
            lines.add (indent + "[" + item.text + "]");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text);
            describeMenu (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : "")
                       + (item.isEnabled ? "" : " (disabled)"));
    }
}

inline juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    describeMenu (menu, lines);
    return lines;
}

// A test whose preset folder lives under a temporary home for the test's duration.
class TemporaryHome : public ::testing::Test
{
protected:
    void SetUp() override { home = std::make_unique<::TemporaryHome>(); }
    void TearDown() override { home.reset(); }

    juce::File presetFolder() const { return home->presetFolder(); }

    std::unique_ptr<::TemporaryHome> home;
};
} // namespace reverbtest
