/*
 * Copies the state, then overwrites the fields that make no difference to the backdrop.
 */
#include "window/WindowState.h"

BackdropState backdropKey(const BackdropState& state)
{
    BackdropState key = state;
    const bool settled = !state.busy && !state.finished; // the primary button answers the mouse
    key.finished = !state.busy && state.finished;
    key.pressed = settled && state.pressed == zonePrimary ? zonePrimary : zoneNone;
    // Press wins over hover: with both on zonePrimary, the key holds pressed 4 and hot 0.
    key.hot = settled && key.pressed == zoneNone && state.hot == zonePrimary ? zonePrimary : zoneNone;
    if (state.uninstallMode) {
        key.optUninstaller = false;
        key.optActors = false;
    }
    return key;
}
