// csvpanel mount: listings as a read-only filesystem through FUSE. Folders are directories;
// files are regular files of mode 0444 with the listed size and no content (opening one
// fails with ENODATA); the checksum and the description are the extended attributes
// user.checksum and user.description. Each directory is read from the module (SetDirectory,
// GetFindData) when it is first needed and kept, with a hash table of its names, among the
// most recently used ones.
#pragma once

#include "host/cli.h"

// Mounts, serves until unmounted (fusermount3 -u, SIGINT, SIGTERM) and returns the exit code.
int RunMount(const Options& options);
