// What the end-to-end check programs (the X Input pen check, the Xwayland pen check) share:
// each failed expectation is printed and counted, and the check goes on so that one run
// shows every failure; giveUp ends it where going on makes no sense.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline int checkFailures = 0;

inline void expect(bool holds, const std::string& what) {
    if (!holds) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++checkFailures;
    }
}

[[noreturn]] inline void giveUp(const std::string& why) {
    std::fprintf(stderr, "FAILED: %s\n", why.c_str());
    std::exit(1);
}

// A variable of the env file the X server's start script wrote, which the check needs.
inline const char* environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        giveUp(std::string(name) + " is not set (source the env file of the X server's start script)");
    }
    return value;
}
