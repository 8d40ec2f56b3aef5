#include "steps/SelfRemoval.h"

#include "platform/File.h"

void scheduleSelfDelete()
{
    // A running file can be unlinked here: removed right away.
    if (auto path = executablePath())
        (void)removeFile(*path);
}
