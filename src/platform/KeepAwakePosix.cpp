#include "platform/KeepAwake.h"

// Nothing to ask here: on Linux the system's sleep is logind's, reached over
// D-Bus, which the static command-line program does not link.
KeepAwake::KeepAwake() = default;
KeepAwake::~KeepAwake() = default;
