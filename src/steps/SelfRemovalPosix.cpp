/*
 * Unlinks the running executable's path at once; an unknown path does nothing.
 */
#include "steps/SelfRemoval.h"

#include "platform/File.h"

#include <unistd.h>

void scheduleSelfDelete()
{
    if (auto path = executablePath())
        ::unlink(path->c_str());
}
