/*
 * Reads the simulated driver's call log into vectors that a test can hand to a matcher. Both
 * readers walk simCall upward from a starting index until it gives null and copy what they find,
 * so calls logged later do not appear in a vector already returned.
 */
#include "sim_log.h"

const char* driverFunctionName(SimFunction function) {
    switch (function) {
    case simWTInfoA: return "WTInfoA";
    case simWTOpenA: return "WTOpenA";
    case simWTClose: return "WTClose";
    case simWTPacketsGet: return "WTPacketsGet";
    case simWTGetA: return "WTGetA";
    case simWTQueueSizeGet: return "WTQueueSizeGet";
    default: return "?";
    }
}

std::vector<std::string> driverCallNames(uint32_t from) {
    std::vector<std::string> names;
    for (uint32_t i = from; const SimCall* call = simCall(i); ++i) {
        names.emplace_back(driverFunctionName(call->function));
    }
    return names;
}

std::vector<SimCall> driverCallsTo(SimFunction function, uint32_t from) {
    std::vector<SimCall> calls;
    for (uint32_t i = from; const SimCall* call = simCall(i); ++i) {
        if (call->function == function) {
            calls.push_back(*call);
        }
    }
    return calls;
}

HCTX handleNumber(uintptr_t number) { return reinterpret_cast<HCTX>(kSimHandleHighBits | number); }
