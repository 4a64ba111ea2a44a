// The virtual pen program, run by a C++ test or benchmark: commands go to its standard
// input, and its "played LABEL" replies come back on its standard output.
#pragma once

#include <sys/types.h>

#include <string>

class PenProgram {
public:
    // Starts `program --device <device>`. Any failure here or later ends the calling
    // program with status 1 and a line on stderr that starts with `who`.
    PenProgram(const char* program, const char* device, const char* who);
    ~PenProgram() { stop(); }
    PenProgram(const PenProgram&) = delete;
    PenProgram& operator=(const PenProgram&) = delete;

    // Sends the commands and waits, at most `seconds`, until the pen has written them all.
    void play(const std::string& commands, const std::string& label, int seconds = 10);

    // Closes its input (the pen leaves proximity and ends), waits at most 3 s, and kills it
    // by its pid if it has not ended.
    void stop();

private:
    [[noreturn]] void giveUp(const std::string& why) const;

    const char* who_;
    pid_t pid_ = 0;
    int commands_ = -1;
    int replies_ = -1;
    std::string heard_;
};
