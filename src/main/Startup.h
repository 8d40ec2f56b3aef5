// The program's start: chooses the run's mode once and runs it.
#pragma once

#include "patch/Store.h"

#include <span>
#include <string>

// args: the arguments after the program name, in UTF-8; store: the payloads that
// an install applies. Returns the exit code.
// Runs on the process's first thread, which keeps the main flow for the whole run.
int startProgram(std::span<const std::string> args, const Store& store);
