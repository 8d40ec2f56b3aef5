// A seam for tests of the install between its verification pass and its
// changes: what the backup does when another program changes an archive in that
// moment, and how it reads the runs of archives that the pass could not keep,
// shown on small games by a small gather budget. Only test builds define
// RUS_DISK_STOPS (Install.cpp holds both); in the program the budget is
// gatherBudgetBytes and nothing happens in between.
#pragma once

#ifdef RUS_DISK_STOPS
#include <cstdint>
#include <functional>
#include <optional>

// Makes the install's gather budget `bytes` instead of gatherBudgetBytes; none
// puts the product's back. Tests only; one thread.
void pretendGatherBudget(std::optional<std::uint64_t> bytes);

// Runs `between` in every install once its verification pass has ended, before
// the backups read anything and before the first change; an empty function lifts
// it. Tests only; one thread.
void betweenPassAndChanges(std::function<void()> between);
#endif
