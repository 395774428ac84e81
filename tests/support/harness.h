// The one harness of the tests: a libvterm terminal (emulator.h), the built
// kaflo in a pseudo-terminal (launcher.h), an interactive shell to run it as
// a job (shell.h), what the tests know of the player (facts.h), locales and
// terminal types made for them (locales.h) and their fixture files
// (temp_dir.h). Everything is in namespace kaflo_test.
#pragma once

#include "emulator.h"
#include "facts.h"
#include "launcher.h"
#include "locales.h"
#include "shell.h"
#include "temp_dir.h"
