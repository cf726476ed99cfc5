/*
 * Starts a program found on PATH with the current environment and waits for it to exit.
 */
#include "platform/RunProgram.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    // args is taken by value so its buffers can be passed as the non-const char* that argv needs;
    // the list ends with nullptr.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // A child that a signal ended is not WIFEXITED, so it gives false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
