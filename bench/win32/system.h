// The Windows calls of the 32-bit open driver, apart from the host interface records, which
// declare names of their own.
#pragma once

// Loads the module; null when it cannot be loaded.
void* LoadModuleFile(const char* file);
void* ExportOf(void* module, const char* name);
double SecondsNow();
// Whether this program was linked as able to use more than 2 GiB of address space.
bool LargeAddressAware();
