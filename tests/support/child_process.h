// Runs a piece of a test in a child process, so that a call that blocks for
// ever (or a limit set for it) cannot take the test program with it.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// What became of the child: its exit status, or -1 when it had to be killed
// after `seconds`, -2 when it ended by a signal.
inline int run_in_child(const std::function<int()> &body, int seconds = 10)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 3;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    if (pid < 0)
        return -3;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
