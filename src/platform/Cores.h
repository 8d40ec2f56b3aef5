// How many cores this process may run on. Thread-safe.
#pragma once

// The processors the process is allowed to use (its affinity mask on Linux, so
// `taskset -c 0` gives 1); at least 1.
unsigned usableCores();
