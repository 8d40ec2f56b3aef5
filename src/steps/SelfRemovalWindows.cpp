#include "steps/SelfRemoval.h"

#include "platform/File.h"
#include "platform/Holds.h"
#include "platform/Path.h"
#include "platform/win32/Process.h"
#include "steps/SelfDeleteCommand.h"

void scheduleSelfDelete()
{
    std::optional<std::string> self = executablePath();
    std::optional<std::string> system = systemFolder();
    if (!self || !system)
        return;

    // The path reaches the command processor only as the value of a variable of
    // its own environment, expanded once and never read again (see
    // selfDeleteCommand), so no sign in a folder name can turn the command against
    // another file. The processor and ping are taken from the system
    // folder, never from the game folder that the player started us in.
    std::optional<unsigned long> remover = startDetached(joinPath(*system, "cmd.exe"), selfDeleteCommand(), *system,
                                                         selfDeleteVariable, selfDeletePath(*self));
    if (remover)
        holdAt(HoldPoint::removerStarted, *remover);
}
