#include "main/Gui.h"

#include "main/Mode.h"
#include "main/MsgBox.h"

int runGUI()
{
    // The window comes with its own change; until then both modes end here.
    return 0;
}

void showRefusal()
{
    msgBox(nullptr, refusalText, refusalCaption);
}
