// Counts the program's heap allocations (operator new in all its plain forms, replaced
// for the whole test program) and can make the next non-throwing array allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>

uint64_t allocationCount();
uint64_t liveAllocationCount();
// Bytes asked for by the most recent non-throwing array allocation.
std::size_t lastNothrowArrayBytes();
void failNextNothrowArrayAllocation();
