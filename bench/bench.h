// The benchmark groups, registered by main in the order they run.
#pragma once

void RegisterLoadBenchmarks();
void RegisterParseBenchmarks();
void RegisterNavigationBenchmarks();
