// The install card's zones as the painters register them, in list order, written
// out as numbers: the rules under test take them as the window hands them over.
#pragma once

#include "window/WindowState.h"

inline const zoneList installZones = {
    {zoneBrowse, {554, 254, 664, 298}},
    {zoneUninstaller, {96, 322, 656, 368}},
    {zoneActors, {96, 374, 656, 420}},
    {zonePrimary, {190, 424, 570, 478}},
};
