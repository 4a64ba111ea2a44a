// Reading the simulated driver's call log in tests.
#pragma once

#include <string>
#include <vector>

#include "sim_driver.h"

const char* driverFunctionName(SimFunction function);
// The names of the driver calls received since call number `from`, in order.
std::vector<std::string> driverCallNames(uint32_t from = 0);
// The calls to `function` since call number `from`, in order.
std::vector<SimCall> driverCallsTo(SimFunction function, uint32_t from = 0);

// A context handle: `number` in the low bits, the driver's high bits above (see
// kSimHandleHighBits).
HCTX handleNumber(uintptr_t number);
