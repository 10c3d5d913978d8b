// The terminal panel: the listing shown full-screen the way a two-panel file manager
// shows a plugin's panel, driven through the module's exports.
#pragma once

#include "host/cli.h"

// Opens the listing and runs the panel until the user quits; returns the exit code.
int RunPanel(const Options& options);
