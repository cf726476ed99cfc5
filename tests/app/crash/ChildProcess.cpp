/*
 * Runs a program as a child process and collects its standard output and exit status within a time
 * limit. The child's environment and standard input follow ChildOptions. Two small helpers let the
 * tests read the folders and files the child leaves behind.
 */
#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildResult RunChild(const std::vector<std::string>& arguments, const ChildOptions& options) {
    ChildResult result;
    int out[2];
    int in[2] = {-1, -1};
    // Both pipes are close-on-exec, so only the ends that dup2 places on descriptors 0 and 1
    // survive execv. If a pipe cannot be made, the default result with status -1 is returned.
    if (::pipe2(out, O_CLOEXEC) != 0 || (options.input && ::pipe2(in, O_CLOEXEC) != 0)) {
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (options.closeInput) {
            ::close(STDIN_FILENO);
        } else if (options.input) {
            ::dup2(in[0], STDIN_FILENO);
        } else {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
        }
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(120);
    }
    ::close(out[1]);
    if (options.input) {
        ::close(in[0]);
        // With SIGPIPE ignored, a child that exits before reading all of its input makes the write
        // fail instead of stopping the test process.
        signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] const ssize_t n = ::write(in[1], options.input->data(), options.input->size());
        ::close(in[1]);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    char buffer[4096];
    bool open = true;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // While the pipe is open, output is read in polls of 50 ms. After end of file, the loop
        // only sleeps briefly and checks whether the child has exited.
        if (open && ::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            if (n > 0) {
                result.output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            open = false;
        } else if (!open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int status = 0;
        // Once the child has exited, anything still buffered in the pipe is drained. A normal exit
        // then gives its code, and a signal gives 128 plus its number, so SIGSEGV gives 139.
        if (::waitpid(child, &status, WNOHANG) == child) {
            ssize_t n;
            while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) {
                result.output.append(buffer, static_cast<size_t>(n));
            }
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // On timeout the child is killed and reaped, and the result keeps status -1 with timedOut
        // set.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
    }
    ::close(out[0]);
    return result;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable folder gives an empty list, because the error goes into error
    // instead of being thrown.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream data;
    data << file.rdbuf();
    return data.str();
}
