#include "ui/kit/PresetSave.h"

namespace PresetSave
{
void Flow::start() const
{
    if (owner == nullptr)
        return;

    // A save that could not land where the menus look would be lost to the performer.
    if (const auto usable = PresetFiles::prepareFolder(); usable.failed())
    {
        popups.tell (PresetFiles::folderUnusable (usable));
        return;
    }

    popups.chooseFile (PresetPopups::chooserFor (chooserTitle, extension, true),
                       [flow = *this] (const juce::File& chosen) { flow.saveTo (chosen); });
}

void Flow::saveTo (const juce::File& chosen) const
{
    if (owner == nullptr || chosen == juce::File())
        return;

    const auto target = PresetFiles::withExtension (chosen, extension);
    const auto bytes = std::make_shared<const juce::MemoryBlock> (PresetFiles::bytesOf (*sound()));
    auto* disk = writer != nullptr ? writer : &guardedio::BackgroundWriter::forTheApp();

    // Runs on the message thread; what the writer tells comes back to it before anyone is told.
    const auto write = [panel = owner, tell = popups.tell, bytes, target, disk]
    {
        disk->write (target, *bytes, [panel, tell, target] (const juce::Result& written)
        {
            // One given up (a quit that could not wait for it) is said by whoever gave it up.
            if (written.failed() && ! guardedio::BackgroundWriter::wasWithdrawn (written))
                juce::MessageManager::callAsync ([panel, tell, target, written]
                {
                    if (panel != nullptr)
                        tell (PresetPopups::saveFailed (target, written, PresetPopups::windowWidthOf (*panel)));
                });
        });
    };

    if (! target.exists())
    {
        write();
        return;
    }

    popups.confirm (PresetPopups::replaceQuestion (target, PresetPopups::windowWidthOf (*owner)), [write] (bool replace)
    {
        if (replace)
            write();
    });
}
} // namespace PresetSave
