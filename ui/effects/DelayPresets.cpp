// The echo panel's sounds: the factory table and its arrows, the preset menu, INIT and the
// "qxdelay" preset files with their two readers.

#include "engine/SafeXml.h"
#include "ui/effects/DelayPanel.h"
#include "ui/effects/TapeCharacter.h"
#include "ui/kit/PresetFiles.h"

#include <cmath>
#include <limits>

// Each row gives the echo time in ms, then feedback, mix, damp and output as handed to the echo.
// applyDelayFactory caps each value before storing it (2000 ms, 1.15, 1.0). The arrows walk this
// order and wrap at both ends, and presetKind passes the names in this order, so menu row i
// applies row i.
const DelayPanel::FactoryRow DelayPanel::DLY_FACTORY[numFactoryRows] = {
    { "SLAPBACK",       110.0f, 0.18f, 0.45f, 0.15f, 1.0f },
    { "1/8 DUB",        214.0f, 0.45f, 0.5f,  0.4f,  1.0f },
    { "DOTTED 1/8",     321.0f, 0.5f,  0.5f,  0.45f, 1.0f },
    { "1/4 ECHO",       428.0f, 0.55f, 0.5f,  0.55f, 1.0f },
    { "DUB THROW",      440.0f, 0.9f,  0.6f,  0.65f, 1.0f },
    { "SPACE DUB",      375.0f, 0.62f, 0.55f, 0.6f,  1.0f },
    { "TAPE SLAP",      95.0f,  0.22f, 0.4f,  0.55f, 1.0f },
    { "ROCKERS 1/4",    500.0f, 0.58f, 0.55f, 0.5f,  1.0f },
    { "STEPPERS THROW", 600.0f, 0.95f, 0.62f, 0.7f,  1.0f },
    { "PING TRIPLET",   160.0f, 0.4f,  0.45f, 0.2f,  1.0f },
    { "WASH (LONG)",    750.0f, 0.7f,  0.5f,  0.8f,  0.9f },
    { "SIREN TAIL",     333.0f, 0.66f, 0.58f, 0.6f,  1.0f },
};

namespace
{
// The preset screen's text when no sound is named: after INIT, or when a recalled name is empty.
const char* const defaultScreenText = "PRESET";
// The feedback ramp INIT stores when it releases a frozen loop.
constexpr float releasedFreezeRamp = 2.2f;

// A number attribute limited to its range; missing or not finite reads as the default.
float readNumber (const juce::XmlElement& e, const char* name, double fallback, double lo, double hi)
{
    // Values outside the range are clamped. For example, "delayMs" = "5000" read with range
    // 1..2000 gives 2000.0f.
    return (float) juce::jlimit (lo, hi, PresetFiles::number (e, name, fallback));
}

// The division as the framework reads an integer; text that reads as no finite number is missing.
int readDivision (const juce::XmlElement& e, int fallback)
{
    // A missing attribute takes the fallback.
    if (! e.hasAttribute ("division"))
        return fallback;
    // The finite-number test runs on a double read first, so text such as "inf" never reaches the
    // integer read and takes the fallback instead.
    const double asNumber = SafeXml::numberAttribute (e, "division", 0.0);
    if (! std::isfinite (asNumber))
        return fallback;
    return e.getIntAttribute ("division", fallback);
}
} // namespace

//==============================================================================
// Every caller has named the sound in presetName first.
void DelayPanel::setScreenText (const juce::String& text)
{
    // The text is compared first so an unchanged screen is not repainted. The callback still fires
    // on every call and receives presetName, not the screen text, so listeners get the full name
    // even when the screen shows the shortened one.
    if (presetScreen.getButtonText() != text)
    {
        presetScreen.setButtonText (text);
        presetScreen.repaint();
    }
    if (onPresetNameShown)
        onPresetNameShown (presetName);
}

void DelayPanel::showPresetName (const juce::String& name)
{
    setScreenText (PresetFiles::shortName (name));
}

void DelayPanel::showRecalledPresetName (const juce::String& name)
{
    // presetName keeps the empty name, so onPresetNameShown reports no sound while the screen
    // falls back to "PRESET".
    presetName = name;
    showPresetName (name.isEmpty() ? juce::String (defaultScreenText) : name);
}

void DelayPanel::applyDelayFactory (int index)
{
    // An index outside the table changes nothing: not the sound, the screen or presetIndex.
    if (index < 0 || index >= numFactoryRows)
        return;
    const auto& row = DLY_FACTORY[index];

    delay.setDelayMs (juce::jmin (row.delayMs, 2000.0f));
    delay.setFeedback (juce::jmin (row.feedback, 1.15f));
    delay.mix.store (juce::jmin (row.mix, 1.0f));
    delay.damp.store (juce::jmin (row.damp, 1.0f));
    delay.updateDamp();
    delay.output.store (juce::jmin (row.output, 1.0f));

    // The knobs are read back from the echo after the stores, so they show what the echo holds.
    // showTimeOnKnob also drops SYNC, because a factory time replaces the synced one.
    showTimeOnKnob (delay.delayMs.load());
    setKnob (*feedbackKnob, delay.feedback.load());
    setKnob (*wetKnob, delay.mix.load());
    setKnob (*toneKnob, delay.damp.load());
    setKnob (*outputKnob, delay.output.load());

    // The arrows step from this row.
    presetIndex = index;
    presetName = row.name;
    setScreenText (presetName);
}

void DelayPanel::stepPreset (bool forward)
{
    // With no factory row chosen (presetIndex -1), stepping counts from row 0: forward gives row
    // 1, back gives (0 + 11) % 12 = 11, the last row. Adding numFactoryRows - 1 instead of
    // subtracting 1 keeps the modulo operand non-negative.
    const int from = juce::jmax (presetIndex, 0);
    applyDelayFactory ((from + (forward ? 1 : numFactoryRows - 1)) % numFactoryRows);
}

//==============================================================================
PresetKit::Kind DelayPanel::presetKind()
{
    return { presetExtension, "Delay", presetMenuNumbers, PresetKit::namesOf (DLY_FACTORY, numFactoryRows) };
}

// No factory row is ticked in the echo's menu.
PresetKit::Panel DelayPanel::presetItems()
{
    // Saved presets picked from the menu go to the short reader; files picked through the LOAD
    // chooser go to the full reader.
    PresetKit::Panel items;
    items.init = [this] { initPreset(); };
    items.applyFactory = [this] (int row) { applyDelayFactory (row); };
    items.readFromMenu = [this] (const juce::File& f) { loadPresetFromMenu (f); };
    items.readFromChooser = [this] (const juce::File& f) { loadPresetFile (f); };
    items.sound = [this] { return createPresetXml(); };
    return items;
}

void DelayPanel::openPresetMenu() { presetKit.showMenu(); }

void DelayPanel::handlePresetMenuResult (int r, const juce::Array<juce::File>& files) { presetKit.handle (r, files); }

//==============================================================================
void DelayPanel::initPreset()
{
    // INIT: 375 ms, feedback 0.31, fully wet, no damping, full output, both sends off. It leaves
    // hpFreq, hpOn and the wow and flutter values as they are.
    delay.setDelayMs (375.0f);
    delay.setFeedback (0.31f);
    delay.mix.store (1.0f);
    delay.damp.store (0.0f);
    delay.updateDamp();
    delay.output.store (1.0f);
    delay.send1.store (false);
    delay.send2.store (false);

    // Each band flag is followed by updateBandFilter, in the same low, mid, top order as the full
    // reader.
    delay.bandLow.store (false);
    delay.updateBandFilter();
    delay.bandMid.store (true);
    delay.updateBandFilter();
    delay.bandTop.store (true);
    delay.updateBandFilter();

    // The ramp goes after setFeedback (which resets it) so that a frozen loop glides back.
    if (delay.freeze.load())
        delay.feedbackRamp.store (releasedFreezeRamp);
    // Freeze is cleared only after the check above, which reads it.
    delay.freeze.store (false);
    delay.sandHOn.store (false);
    // With S&H off, the held length is reset to the echo's current length, as the full reader
    // does.
    delay.sandHSamples.store (delay.delaySamples.load());

    delay.setEnabled (true);

    delay.saturation.store (1.5f);
    delay.tapeLPFreq.store (4500.0f);
    delay.updateTapeFilters();
    delay.sandHRate.store (0.1f);
    delay.sandHDepth.store (0.0f);

    // presetName is emptied before setScreenText, so the callback reports no name.
    presetName = {};
    setScreenText (defaultScreenText);

    // The division is set without notification, so divisionChanged cannot re-time the echo from
    // the tempo before showTimeOnKnob puts 375 ms on TIME.
    divisionBox.setSelectedId (defaultDivisionId, juce::dontSendNotification);
    showTimeOnKnob (375.0f);
    setKnob (*feedbackKnob, 0.31f);
    setKnob (*wetKnob, 1.0);
    setKnob (*toneKnob, 0.0);
    setKnob (*outputKnob, 1.0);

    // The DELAY button changes without notification so its handler does not run; the echo and the
    // look are set directly.
    onButton.setToggleState (true, juce::dontSendNotification);
    delay.setEnabled (true);
    setEchoEnabledLook (true);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> DelayPanel::createPresetXml() const
{
    // Numbers are written as doubles and flags as 1 or 0; the readers take these back through
    // PresetFiles.
    auto xml = std::make_unique<juce::XmlElement> (presetRoot);
    auto number = [&xml] (const char* name, const std::atomic<float>& v) { xml->setAttribute (name, (double) v.load()); };
    auto flag = [&xml] (const char* name, const std::atomic<bool>& v) { xml->setAttribute (name, v.load() ? 1 : 0); };

    number ("delayMs", delay.delayMs);
    xml->setAttribute ("feedback", (double) delay.performerFeedback());  // not a held throw's
    number ("mix", delay.mix);
    number ("damp", delay.damp);
    number ("output", delay.output);
    // The division id is saved even outside SYNC. It is 0 if nothing is selected, and both readers
    // pass that through.
    xml->setAttribute ("division", divisionBox.getSelectedId());
    number ("hpFreq", delay.hpFreq);
    flag ("hpOn", delay.hpOn);
    flag ("sandHOn", delay.sandHOn);
    number ("sandHRate", delay.sandHRate);
    number ("sandHDepth", delay.sandHDepth);
    flag ("bandLow", delay.bandLow);
    flag ("bandMid", delay.bandMid);
    flag ("bandTop", delay.bandTop);
    flag ("send1", delay.send1);
    flag ("send2", delay.send2);
    xml->setAttribute ("enabled", delay.performerEchoOn() ? 1 : 0);  // not a held throw's
    number ("wowRate", delay.wowRate);
    number ("wowDepth", delay.wowDepth);
    number ("flutterRate", delay.flutterRate);
    number ("flutterDepth", delay.flutterDepth);
    number ("saturation", delay.saturation);
    number ("tapeLPFreq", delay.tapeLPFreq);
    return xml;
}

void DelayPanel::saveClicked() { presetKit.save(); }

void DelayPanel::loadClicked() { presetKit.load(); }

void DelayPanel::saveChosenFile (const juce::File& chosen) { presetKit.saveTo (chosen); }

void DelayPanel::loadPresetFile (const juce::File& file)
{
    // A default File, as from a cancelled chooser, changes nothing.
    if (file == juce::File())
        return;
    // A file that cannot be read as a DelayPreset also changes nothing.
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;
    const auto& e = *xml;

    // The fallbacks and ranges here also fill in missing attributes. For example, feedback "2.0"
    // loads as 1.15 and an absent "mix" loads as 1.0.
    delay.setDelayMs (readNumber (e, "delayMs", 375.0, 1.0, 2000.0));
    delay.setFeedback (readNumber (e, "feedback", 0.31, 0.0, 1.15));
    delay.mix.store (readNumber (e, "mix", 1.0, 0.0, 1.0));
    delay.damp.store (readNumber (e, "damp", 0.0, 0.0, 1.0));
    delay.updateDamp();
    delay.output.store (readNumber (e, "output", 1.0, 0.0, 1.0));
    // The notification is async, so divisionChanged runs after this load returns. By then
    // showTimeOnKnob has set the SYNC state, and the echo is re-timed only if SYNC is still on.
    divisionBox.setSelectedId (readDivision (e, defaultDivisionId), juce::sendNotificationAsync);

    delay.hpFreq.store (readNumber (e, "hpFreq", 280.0, 20.0, 8000.0));
    delay.updateHP();
    delay.hpOn.store (PresetFiles::flag (e, "hpOn", true));
    delay.sandHOn.store (PresetFiles::flag (e, "sandHOn", false));
    // A held S&H keeps its sample count; otherwise it matches the new echo length.
    if (! delay.sandHOn.load())
        delay.sandHSamples.store (delay.delaySamples.load());
    delay.sandHRate.store (readNumber (e, "sandHRate", 2.0, 0.1, 20.0));
    delay.sandHDepth.store (readNumber (e, "sandHDepth", 100.0, 0.0, 500.0));

    delay.bandLow.store (PresetFiles::flag (e, "bandLow", false));
    delay.updateBandFilter();
    delay.bandMid.store (PresetFiles::flag (e, "bandMid", true));
    delay.updateBandFilter();
    delay.bandTop.store (PresetFiles::flag (e, "bandTop", true));
    delay.updateBandFilter();
    delay.send1.store (PresetFiles::flag (e, "send1", false));
    delay.send2.store (PresetFiles::flag (e, "send2", false));
    // Only the echo is switched here; refreshFromProcessor below brings the DELAY button and the
    // other controls into line.
    delay.setEnabled (PresetFiles::flag (e, "enabled", true));

    delay.wowRate.store (readNumber (e, "wowRate", 0.5, 0.0, 3.0));
    delay.wowDepth.store (readNumber (e, "wowDepth", 0.4, 0.0, 2.0));
    delay.flutterRate.store (readNumber (e, "flutterRate", 6.0, 0.0, 15.0));
    delay.flutterDepth.store (readNumber (e, "flutterDepth", 0.08, 0.0, 0.5));
    delay.saturation.store (readNumber (e, "saturation", 1.5, 0.0, 4.0));
    delay.tapeLPFreq.store (readNumber (e, "tapeLPFreq", 4500.0, 1000.0, 20000.0));
    delay.updateTapeFilters();

    showTimeOnKnob (delay.delayMs.load());
    setKnob (*feedbackKnob, delay.feedback.load());
    setKnob (*wetKnob, delay.mix.load());
    setKnob (*toneKnob, delay.damp.load());
    setKnob (*outputKnob, delay.output.load());

    refreshFromProcessor();

    // The sound is named after the file. For example, "Dub Night.qxdelay" becomes "Dub Night".
    presetName = file.getFileNameWithoutExtension();
    showPresetName (presetName);
}

void DelayPanel::loadPresetFromMenu (const juce::File& file)
{
    // The short reader takes only time, feedback, mix, damp, output and division; every other
    // setting stays as it is. Its fallbacks differ from the full reader's: feedback 0.314, mix 0.4
    // and division 8 ("1/4").
    const auto xml = PresetFiles::read (file, presetRoot);
    if (xml == nullptr)
        return;
    const auto& e = *xml;

    // The values are read into locals first, and the knobs are later set from these clamped values
    // rather than read back from the echo.
    const float ms = readNumber (e, "delayMs", 375.0, 1.0, 2000.0);
    const float fb = readNumber (e, "feedback", 0.314, 0.0, 1.15);
    const float mix = readNumber (e, "mix", 0.4, 0.0, 1.0);
    const float damp = readNumber (e, "damp", 0.0, 0.0, 1.0);
    const float out = readNumber (e, "output", 1.0, 0.0, 1.0);
    const int division = readDivision (e, 8);

    delay.setDelayMs (ms);
    delay.setFeedback (fb);
    delay.mix.store (mix);
    delay.damp.store (damp);
    delay.updateDamp();
    delay.output.store (out);

    divisionBox.setSelectedId (division, juce::sendNotificationAsync);
    showTimeOnKnob (ms);

    presetName = file.getFileNameWithoutExtension();
    showPresetName (presetName);

    setKnob (*feedbackKnob, fb);
    setKnob (*wetKnob, mix);
    setKnob (*toneKnob, damp);
    setKnob (*outputKnob, out);
}

void DelayPanel::openTapeCharacter()
{
    // The content is built over the echo itself, so its controls act on the live sound.
    auto content = std::make_unique<TapeCharacterContent> (delay);
    // The call-out is a window of its own, outside the editor's scaled content: it takes the
    // interface's scale from the button it points from.
    content->setTransform (juce::AffineTransform::scale (
        juce::Component::getApproximateScaleFactorForComponent (&tapeCharacterButton)));
    const auto target = tapeCharacterButton.getScreenBounds();

    // An installed seam takes ownership of the content; otherwise the framework's call-out
    // launches asynchronously at the button with no parent.
    if (showCallOut != nullptr)
        showCallOut (std::move (content), target);
    else
        juce::CallOutBox::launchAsynchronously (std::move (content), target, nullptr);
}
