// The virtual pen program, run by a C++ test or benchmark: commands go to its standard
// input, and its "played LABEL" replies come back on its standard output.
#pragma once

#include <sys/types.h>

#include <deque>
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

    // Sends lines of commands and returns at once.
    void send(const std::string& lines);
    // Whether the pen has said "played <label>" since it was last asked; never waits.
    bool heard(const std::string& label);

    // Closes its input (the pen leaves proximity and ends), waits at most 3 s, and kills it
    // by its pid if it has not ended.
    void stop();

private:
    [[noreturn]] void giveUp(const std::string& why) const;
    // Reads what the pen has written, waiting at most `milliseconds`; false at its end.
    bool listen(int milliseconds);

    const char* who_;
    pid_t pid_ = 0;
    int commands_ = -1;
    int replies_ = -1;
    std::string partLine_;           // the start of a line still being written
    std::deque<std::string> lines_;  // whole lines, not yet asked for
};
