// The registry's roots that the program reads, as a portable name, so that code
// which takes a registry reader as a parameter (the finder) compiles and is
// tested on every system; the reading itself is platform/win32/Registry.h's.
#pragma once

enum class RegistryRoot { currentUser, localMachine };
