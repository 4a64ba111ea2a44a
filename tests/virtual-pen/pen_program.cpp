/*
 * Starts the pen as a child process with a pipe on its standard input and another on its standard
 * output, then talks to it in lines of text. play() sends commands followed by a marker line and
 * loops over heard(), which searches the lines that listen() has collected from the reply pipe.
 * stop() may run more than once, since pid_ goes back to 0 when the child is reaped.
 */
#include "pen_program.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

PenProgram::PenProgram(const char* program, const char* device, const char* who) : who_(who) {
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        giveUp("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    char* arguments[] = {const_cast<char*>(program), const_cast<char*>("--device"),
                         const_cast<char*>(device), nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, arguments, environ) != 0) {
        giveUp(std::string("cannot start the virtual pen ") + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held output[1] itself, read() in listen()
    // would never report the end of the pen's output.
    close(input[0]);
    close(output[1]);
    commands_ = input[1];
    replies_ = output[0];
}

void PenProgram::play(const std::string& commands, const std::string& label, int seconds) {
    // The leading newline ends a last command that came without one.
    send(commands + "\nplayed " + label + "\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!heard(label)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            giveUp("the virtual pen did not play \"" + label + "\" within " +
                   std::to_string(seconds) + " s");
        }
        listen(static_cast<int>(left));  // heard() says when the pen has ended
    }
}

void PenProgram::send(const std::string& lines) {
    if (write(commands_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
        giveUp("cannot write to the virtual pen");
    }
}

bool PenProgram::heard(const std::string& label) {
    // Takes in new output first and gives up only after the search, so a reply written just before
    // the pen ended still counts.
    const bool running = listen(0);
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
        if (*line == "played " + label) {
            // Erased, so that one reply answers one call; lines with other labels stay queued.
            lines_.erase(line);
            return true;
        }
    }
    if (!running) {
        giveUp("the virtual pen ended before \"" + label + "\"");
    }
    return false;
}

bool PenProgram::listen(int milliseconds) {
    pollfd readable{replies_, POLLIN, 0};
    if (poll(&readable, 1, milliseconds) <= 0) {
        return true;  // nothing yet
    }
    char buffer[256];
    const ssize_t got = read(replies_, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    partLine_.append(buffer, static_cast<size_t>(got));
    // A read may stop in mid-line: "played a\npla" queues "played a" and leaves "pla" for the next
    // read to complete.
    for (size_t end = partLine_.find('\n'); end != std::string::npos; end = partLine_.find('\n')) {
        lines_.push_back(partLine_.substr(0, end));
        partLine_.erase(0, end + 1);
    }
    return true;
}

void PenProgram::stop() {
    if (pid_ <= 0) {
        return;
    }
    close(commands_);
    close(replies_);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // About 300 × 10 ms have passed. The blocking waitpid() then reaps the killed child.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

void PenProgram::giveUp(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n", who_, why.c_str());
    std::exit(1);
}
