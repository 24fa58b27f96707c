#include "ui/kit/PresetSave.h"

namespace PresetSave
{
Question replaceQuestion (const juce::File& target)
{
    return { "Replace Preset", "Replace \"" + target.getFileNameWithoutExtension() + "\"?", "Replace" };
}

void Flow::start() const
{
    if (owner == nullptr)
        return;

    // A save that could not land where the menus look would be lost to the performer.
    if (const auto usable = PresetFiles::prepareFolder(); usable.failed())
    {
        seams.tell (PresetFiles::folderUnusable (usable));
        return;
    }

    seams.chooseFile ([flow = *this] (const juce::File& chosen) { flow.saveTo (chosen); });
}

void Flow::saveTo (const juce::File& chosen) const
{
    if (owner == nullptr || chosen == juce::File())
        return;

    const auto target = PresetFiles::withExtension (chosen, extension);
    std::shared_ptr<const juce::XmlElement> taken = sound();
    const auto write = [panel = owner, tellFailure = seams.tell, taken, target]
    {
        const auto written = PresetFiles::write (*taken, target);
        if (written.failed() && panel != nullptr)
            tellFailure (PresetFiles::saveFailed (target, written));
    };

    if (! target.exists())
    {
        write();
        return;
    }

    const auto q = replaceQuestion (target);
    seams.confirm (q.title, q.message, q.confirmText, [write] (bool replace)
    {
        if (replace)
            write();
    });
}
} // namespace PresetSave
