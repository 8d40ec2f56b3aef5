/*
 * Both entry points only write text through writeOutput and return at once; the store parameter is
 * unnamed because nothing is read from it, and no state is kept between calls.
 */
#include "window/Gui.h"

#include "platform/Console.h"
#include "steps/Mode.h"

#include <string>

int runGUI(const Store&)
{
    writeOutput("Русификатор Marrowtide Grimsail Everdusk работает здесь из командной строки:\n"
                "  rusifikator --install <путь к MTGrimsail.exe> [--uninstaller] [--actors-only] [--replace]\n"
                "  rusifikator --uninstall <путь к папке ZELTO_backup> [--selfdelete]\n"
                "  rusifikator --find\n"
                "  rusifikator --check <путь к MTGrimsail.exe>\n");
    return 2;
}

void showRefusal()
{
    writeOutput(std::string(refusalText) + "\n");
}
