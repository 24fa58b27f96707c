// MIDI learn on screen: which control learns which target, arming and clearing by mouse, the
// editor's own learn targets, and the visuals drawn over the panels.

#include "ui/editor/PluginEditor.h"

#include <cmath>

namespace
{
// Component ID to learn id, compared in this order.
struct LearnIdEntry
{
    const char* componentId;
    const char* learnId;
};
// Searched from the top by learnParamIdFor, so the first entry whose component ID matches wins.
// Learn ids starting with "ui_" are the editor's own targets: registerLearnTargets registers them
// and removeLearnHooks erases them.
constexpr LearnIdEntry learnIdMap[] = {
    { "siren_pitch", "kv2Pitch" },    { "siren_rate", "kv2Speed" },     { "siren_mod_depth", "kv2Depth" },
    { "siren_volume", "sirenVol" },   { "siren_charge", "kv2Charge" },  { "siren_fall", "kv2Fall" },
    { "siren_shape", "kv2Shape" },    { "siren_tone", "kv2Tone" },      { "siren_drive", "kv2Drive" },
    { "siren_decay", "kv2Decay" },    { "siren_dly_send", "dlySend" },  { "siren_rvb_send", "rvbSend" },
    { "pad_trigger", "gate" },        { "pad_fast", "wailFast" },       { "pad_slow", "wailSlow" },
    { "pad_rise", "riseHold" },       { "pad_dive", "diveHold" },       { "pad_crash", "crash" },
    { "pad_inf", "inf" },             { "pad_mute", "mute" },           { "pad_hold", "ui_hold" },
    { "pad_spin", "ui_spin" },        { "pad_s1", "ui_slot1" },         { "pad_s2", "ui_slot2" },
    { "pad_s3", "ui_slot3" },         { "pad_s4", "ui_slot4" },
};

// removeLearnHooks erases every registered param whose id starts with this, so each of the
// editor's own targets must carry it, as the "ui_" entries in learnIdMap do.
const juce::String editorTargetPrefix ("ui_");
constexpr int numSlots = 4;

// Shared by the learn flash and the toast outline.
const juce::Colour flashColour (0xff22dd66);
const juce::Colour toastFill (0xff0e1a0e);
const juce::Colour tagFill (0xe0103050);
const juce::Colour tagOutline (0xff66bbff);
const juce::Colour armedColour (0xffff3344);

// Note numbers travel as cc 128..255.
constexpr int firstNoteSource = 128;

// Linear scan in the container's iteration order; when several mappings drive the same id, only
// the first found is returned, and the tags show only its source. Null when none.
const MidiLearn::Mapping* firstMappingFor (const MidiLearn& learn, const juce::String& id)
{
    for (const auto& [key, mapping] : learn.mappings)
        if (mapping.param == id)
            return &mapping;
    return nullptr;
}

// Milliseconds left until `until`, correct across the 32-bit counter's wrap.
int msUntil (juce::uint32 until, juce::uint32 now)
{
    // The unsigned difference read as signed: until = 5 just after the wrap and now = 0xFFFFFFFB
    // gives 10 ms left; until = 100 and now = 150 gives -50, already past. Holds for gaps under
    // 2^31 ms.
    return (int) (juce::int32) (until - now);
}

juce::Rectangle<float> insetByHalf (juce::Rectangle<int> r)
{
    // Moves the origin half a pixel in and shrinks the size by one, so a stroke centred on the
    // edges lands on pixel centres: (10, 20, 30, 40) becomes (10.5, 20.5, 29, 39). Empty sizes
    // clamp to 0.
    return { (float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (r.getWidth() - 1, 0),
             (float) juce::jmax (r.getHeight() - 1, 0) };
}
} // namespace

//==============================================================================
// Learn ids

juce::String HowlgateAudioProcessorEditor::learnParamIdFor (const juce::Component* comp) const
{
    // Walks from the component up through its parents; those without an ID, or with one not in the
    // map, pass the question to their parent, so an unnamed part of a knob resolves to the knob's
    // id. Empty when no ancestor matches.
    for (auto* c = comp; c != nullptr; c = c->getParentComponent())
    {
        const auto& id = c->getComponentID();
        if (id.isEmpty())
            continue;
        for (const auto& entry : learnIdMap)
            if (id == entry.componentId)
                return entry.learnId;
    }
    return {};
}

bool HowlgateAudioProcessorEditor::isMidiMapped (const juce::Component* comp) const
{
    const auto id = learnParamIdFor (comp);
    return id.isNotEmpty() && firstMappingFor (audioProcessor.midiLearn, id) != nullptr;
}

// The editor's own targets: they reach the siren panel and the slot pads, so they exist only
// while the editor does. Their mappings stay in the processor and drive the next editor's.
void HowlgateAudioProcessorEditor::registerLearnTargets()
{
    auto& learn = audioProcessor.midiLearn;
    // The setter and getter capture this and reach sirenPanel, which is why removeLearnHooks must
    // erase them before the editor goes.
    learn.registerParam (
        "ui_hold", "Siren Hold", [this] (float v) { sirenPanel->setSirenButtonFromMidi ("siren_hold", v > 0.5f); },
        [this] { return sirenPanel->holdButton.getToggleState() ? 1.0f : 0.0f; }, true, false);
    learn.registerParam (
        "ui_spin", "Echo Spin", [this] (float v) { routePad (PadBank::SPIN, v > 0.5f, PlayedBy::learn); },
        [this] { return sirenPanel->spinHeld ? 1.0f : 0.0f; }, false, true);

    for (int n = 1; n <= numSlots; ++n)
    {
        // Relies on S1..S4 being consecutive PadIds: n = 1 gives S1, n = 4 gives S1 + 3.
        const auto pad = (PadBank::PadId) (PadBank::S1 + n - 1);
        learn.registerParam (
            "ui_slot" + juce::String (n), "Slot S" + juce::String (n),
            [this, pad] (float v) { routePad (pad, v > 0.5f, PlayedBy::learn); }, [] { return 0.0f; }, false, true);
    }
}

void HowlgateAudioProcessorEditor::removeLearnHooks()
{
    // The flag keeps a listener that was never added, or was already removed, from being removed
    // again.
    if (learnMouseListener != nullptr && learnListenerInstalled)
        juce::Desktop::getInstance().removeGlobalMouseListener (learnMouseListener.get());
    learnListenerInstalled = false;

    auto& learn = audioProcessor.midiLearn;
    learn.onLearned = nullptr;
    // Erase returns the next iterator, so the loop stays valid while removing; ids outside the
    // prefix stay.
    for (auto it = learn.params.begin(); it != learn.params.end();)
        it = it->first.startsWith (editorTargetPrefix) ? learn.params.erase (it) : std::next (it);
    learn.learning = false;
    learn.learnActive = false;
    learn.learnTarget = {};

    // These look-and-feel statics are global, so they are cleared here to leave nothing pointing
    // at this editor once it is gone.
    DeckhallLookAndFeel::midiLearnActive = false;
    setArmedComponent (nullptr);
    DeckhallLookAndFeel::isMidiMapped = nullptr;
}

//==============================================================================
// Learn mode, arming and learning

void HowlgateAudioProcessorEditor::setArmedComponent (juce::Component* c)
{
    // Both are set together; armedComponent only answers when they still agree.
    learnArmed = c;
    DeckhallLookAndFeel::learnArmedComponent = c;
}

juce::Component* HowlgateAudioProcessorEditor::armedComponent()
{
    // learnArmed goes null when its component is deleted; the static copy is then cleared too, so
    // the look-and-feel no longer holds the dead pointer. If the static names another component,
    // nothing counts as armed here.
    auto* armed = learnArmed.get();
    if (armed == nullptr && DeckhallLookAndFeel::learnArmedComponent != nullptr)
        DeckhallLookAndFeel::learnArmedComponent = nullptr;
    return armed != nullptr && armed == DeckhallLookAndFeel::learnArmedComponent ? armed : nullptr;
}

void HowlgateAudioProcessorEditor::setLearnMode (bool on)
{
    auto& learn = audioProcessor.midiLearn;
    DeckhallLookAndFeel::midiLearnActive = on;
    setArmedComponent (nullptr);

    if (on)
    {
        learn.learnActive = true;
        // In the standalone app every MIDI input is switched on so that any device can be learned
        // from.
        if (platform.standalone != nullptr)
            enableAllStandaloneMidiInputs (*platform.standalone);
        if (learnMouseListener == nullptr)
            learnMouseListener = std::make_unique<LearnMouseListener> (this);
        // The flag stops a second registration of the same listener when learn mode is switched on
        // twice.
        if (! learnListenerInstalled)
            juce::Desktop::getInstance().addGlobalMouseListener (learnMouseListener.get());
        learnListenerInstalled = true;
        learnButton.setColour (juce::TextButton::buttonColourId, juce::Colour (learnModeButtonColour));
    }
    else
    {
        // Leaving learn mode drops any half-done learn, so a later message binds nothing.
        learn.learning = false;
        learn.learnActive = false;
        learn.learnTarget = {};
        if (learnListenerInstalled)
            juce::Desktop::getInstance().removeGlobalMouseListener (learnMouseListener.get());
        learnListenerInstalled = false;
        learnButton.removeColour (juce::TextButton::buttonColourId);
    }

    repaint();
}

void HowlgateAudioProcessorEditor::LearnMouseListener::mouseDown (const juce::MouseEvent& e)
{
    auto* comp = e.eventComponent;
    // Presses in other windows of the application (menus, dialogs) are not this editor's.
    if (owner == nullptr || comp == nullptr || comp == &owner->learnButton || ! owner->isParentOf (comp))
        return;

    auto& learn = owner->audioProcessor.midiLearn;
    if (! learn.learnActive)
        return;

    const auto id = owner->learnParamIdFor (comp);
    if (id.isEmpty())
        return;

    // A popup-menu press removes one mapping of this control's id (erasing invalidates the
    // iterator, hence the break), disarms, and keeps learn mode on.
    if (e.mods.isPopupMenu())
    {
        for (auto it = learn.mappings.begin(); it != learn.mappings.end(); ++it)
        {
            if (it->second.param == id)
            {
                learn.mappings.erase (it);
                break;
            }
        }
        learn.learning = false;
        learn.learnTarget = {};
        learn.learnActive = true;
        owner->setArmedComponent (nullptr);
        owner->repaint();
        return;
    }

    // A control whose target is not registered is armed on screen only.
    if (learn.params.count (id) > 0)
    {
        learn.learnTarget = id;
        learn.learning = true;
    }

    // The outline goes round the outermost part of the control that the press went to: a knob
    // for its dial, but a value label or a dotted dial on its own.
    juce::Component* armed = comp;
    // The first ancestor that has its own ID and resolves to the same learn id is armed: a press
    // on an unnamed dial part reaches its named knob, while a value label with its own ID is armed
    // itself.
    for (auto* c = comp; c != nullptr; c = c->getParentComponent())
    {
        if (c->getComponentID().isNotEmpty() && owner->learnParamIdFor (c) == id)
        {
            armed = c;
            break;
        }
    }
    owner->setArmedComponent (armed);
    owner->repaint();
}

juce::String HowlgateAudioProcessorEditor::toastTextFor (const juce::String& name, int cc, int channel)
{
    // Sources at 128 and above are notes: cc 130 on channel 0 reads "Siren Hold  ->  NOTE 2  ch
    // 1"; channels are zero-based and shown from 1.
    const auto source = cc >= firstNoteSource ? "NOTE " + juce::String (cc - firstNoteSource) : "CC " + juce::String (cc);
    return name + "  ->  " + source + "  ch " + juce::String (channel + 1);
}

juce::String HowlgateAudioProcessorEditor::tagTextFor (int cc)
{
    // Short form for the tags: 140 gives "N12", 7 gives "CC7".
    return cc >= firstNoteSource ? "N" + juce::String (cc - firstNoteSource) : "CC" + juce::String (cc);
}

void HowlgateAudioProcessorEditor::handleLearned (const juce::String& param, int cc, int channel)
{
    auto& learn = audioProcessor.midiLearn;
    // Kept on so the next press can learn another control without turning learn mode on again.
    learn.learnActive = true;

    const auto now = nowMs();
    // The flash goes to whatever is armed now, which is null when the learn was not armed through
    // this editor.
    learnFlashTarget = armedComponent();
    learnFlashUntilMs = now + (juce::uint32) learnFlashMs;

    const auto entry = learn.params.find (param);
    // Falls back to the raw id when the target is not registered.
    const auto name = entry != learn.params.end() ? entry->second.name : param;
    showToast (toastTextFor (name, cc, channel));

    setArmedComponent (nullptr);
    repaint();
}

//==============================================================================
// Learn visuals

juce::uint32 HowlgateAudioProcessorEditor::nowMs() const
{
    // The platform hooks let a test drive the clock; otherwise the framework's counters are used.
    return platform.millisecondCounter ? platform.millisecondCounter() : juce::Time::getMillisecondCounter();
}

double HowlgateAudioProcessorEditor::nowMsHiRes() const
{
    return platform.millisecondCounterHiRes ? platform.millisecondCounterHiRes() : juce::Time::getMillisecondCounterHiRes();
}

bool HowlgateAudioProcessorEditor::shownInEditor (const juce::Component* c) const
{
    if (c == nullptr || ! isParentOf (c))
        return false;
    // Visible means every component from c up to, but not including, the editor is visible.
    for (; c != nullptr && c != this; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

juce::Font HowlgateAudioProcessorEditor::toastFont()
{
    return juce::Font (14.0f, juce::Font::bold);
}

juce::Font HowlgateAudioProcessorEditor::tagFont()
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::bold);
}

juce::Rectangle<float> HowlgateAudioProcessorEditor::toastBounds() const
{
    constexpr float minTextWidth = 156.0f, padding = 44.0f, height = 34.0f, fromBottom = 72.0f;
    // Text narrower than 156 px still gets the minimum: with 100 px of text the box is 200 wide,
    // and in an 800 px editor it starts at x = 300, its top 72 px above the bottom.
    const float bw = juce::jmax (toastFont().getStringWidthFloat (toastText), minTextWidth) + padding;
    const int x = (getWidth() - juce::roundToInt (bw)) / 2;
    return { (float) x, (float) getHeight() - fromBottom, bw, height };
}

std::vector<HowlgateAudioProcessorEditor::LearnTag> HowlgateAudioProcessorEditor::learnTags (const juce::Font& font) const
{
    std::vector<LearnTag> tags;
    const auto& learn = audioProcessor.midiLearn;

    // Only the outermost component carrying a learn id gets a tag: a knob, not its value label.
    std::function<void (const juce::Component&)> visit = [&] (const juce::Component& parent)
    {
        for (auto* comp : parent.getChildren())
        {
            if (comp->getComponentID().isNotEmpty() && shownInEditor (comp) && comp->getWidth() > 0)
            {
                const auto id = learnParamIdFor (comp);
                // A component whose id equals what its parent resolves to gets no tag, so only the
                // outermost part carrying an id is tagged; the walk still goes into every child.
                if (id.isNotEmpty() && id != learnParamIdFor (&parent))
                {
                    if (const auto* mapping = firstMappingFor (learn, id))
                    {
                        const auto text = tagTextFor (mapping->cc);
                        const auto r = getLocalArea (comp, comp->getLocalBounds()).toFloat();
                        // Top right corner of the control, at least 18 px wide and 13 high, never
                        // left of the control's own x.
                        const float tw = juce::jmax (font.getStringWidthFloat (text), 10.0f) + 8.0f;
                        tags.push_back ({ comp, text,
                                          { juce::jmax (r.getRight() - tw - 1.0f, r.getX()), r.getY() + 1.0f, tw, 13.0f } });
                    }
                }
            }
            visit (*comp);
        }
    };
    visit (content);
    return tags;
}

void HowlgateAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    const auto now = nowMs();

    // 1. The green flash on the control that was just learned.
    if (auto* target = learnFlashTarget.get())
    {
        // The target is dropped on the first paint after its time; while hidden it keeps its time
        // but is not drawn.
        const int left = msUntil (learnFlashUntilMs, now);
        if (left <= 0)
        {
            learnFlashTarget = nullptr;
        }
        else if (shownInEditor (target))
        {
            const auto r = insetByHalf (getLocalArea (target, target->getLocalBounds()));
            const float rem = (float) left / (float) learnFlashMs;
            // Pulses with a period of about 209 ms (2π / 0.03), and the fraction of time left dims
            // it towards the end.
            const float pulse = 0.5f + 0.5f * std::sin (0.03f * (float) now);
            const float a = (0.45f + 0.55f * pulse) * juce::jmin (1.0f, rem);
            g.setColour (flashColour.withAlpha (0.2f * a));
            g.fillRoundedRectangle (r, 5.0f);
            g.setColour (flashColour.withAlpha (a));
            g.drawRoundedRectangle (r, 5.0f, 3.0f);
        }
    }

    // 2. The toast with the new binding; opaque until its last 400 ms.
    if (toastText.isNotEmpty())
    {
        const int left = msUntil (toastUntilMs, now);
        // Same wrap-safe test as the flash; the text is cleared on the first paint after its time,
        // which also ends the toast.
        if (left <= 0)
        {
            toastText = {};
        }
        else
        {
            // Capped at 1, so the fade only starts once less than toastFadeMs remains.
            const float fade = juce::jmin (1.0f, (float) left / (float) toastFadeMs);
            const auto box = toastBounds();
            g.setColour (toastFill.withAlpha (0.92f * fade));
            g.fillRoundedRectangle (box, 8.0f);
            g.setColour (flashColour.withAlpha (0.9f * fade));
            g.drawRoundedRectangle (box, 8.0f, 1.5f);
            g.setColour (juce::Colours::white.withAlpha (fade));
            g.setFont (toastFont());
            g.drawText (toastText, box, juce::Justification::centred, false);
        }
    }

    // The flash and the toast outlive learn mode; the tags and the armed outline are drawn only
    // while it is on.
    if (! audioProcessor.midiLearn.learnActive)
        return;

    // 3. Binding tags on the mapped controls.
    const auto font = tagFont();
    g.setFont (font);
    for (const auto& tag : learnTags (font))
    {
        g.setColour (tagFill);
        g.fillRoundedRectangle (tag.box, 3.0f);
        g.setColour (tagOutline);
        g.drawRoundedRectangle (tag.box, 3.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.drawText (tag.text, tag.box, juce::Justification::centred, false);
    }

    // 4. The pulsing outline round the armed control.
    if (auto* armed = armedComponent(); armed != nullptr && shownInEditor (armed))
    {
        const auto bounds = getLocalArea (armed, armed->getLocalBounds());
        // p swings between 0.15 and 0.85 with a period of about 1047 ms (2π / 0.006).
        const float p = 0.5f + 0.35f * std::sin (0.006f * (float) nowMsHiRes());
        g.setColour (armedColour.withAlpha (0.85f * p));
        g.drawRoundedRectangle (insetByHalf (bounds), 5.0f, 2.5f);
        // A fainter ring 3 px outside the control on every side.
        const auto halo = juce::Rectangle<float> ((float) bounds.getX() - 3.0f, (float) bounds.getY() - 3.0f,
                                                  (float) juce::jmax (bounds.getWidth() + 6, 0),
                                                  (float) juce::jmax (bounds.getHeight() + 6, 0));
        g.setColour (armedColour.withAlpha (0.25f * p));
        g.drawRoundedRectangle (halo, 7.5f, 1.5f);
    }
}
