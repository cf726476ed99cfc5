#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

// How a child process starts: its standard output (and errors) into a file, variables set on top of this
// process's environment ("NAME=value"), and descriptors of this process that it must not inherit.
struct ChildOptions {
    std::string output;
    std::vector<std::string> environment;
    std::vector<int> closeInChild;

    static ChildOptions WritingTo(std::string output) {
        ChildOptions options;
        options.output = std::move(output);
        return options;
    }
};

// A program run by a test (found on PATH when the name has no slash). A child still running when the
// object goes is asked to end (SIGTERM), killed when it has not within a few seconds, and reaped, so a
// failing test leaves nothing behind.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(std::vector<std::string> arguments, const ChildOptions& options = {}) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> variables = Environment(options.environment);
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        for (const int fd : options.closeInChild) {
            ::posix_spawn_file_actions_addclose(&actions, fd);
        }
        if (!options.output.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = 0;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { Stop(SIGTERM, std::chrono::seconds(5)); }
    ChildProcess(ChildProcess&& other) noexcept
        : m_pid(std::exchange(other.m_pid, 0)), m_status(other.m_status) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        std::swap(m_pid, other.m_pid);
        std::swap(m_status, other.m_status);
        return *this;
    }

    bool Started() const { return m_pid > 0 || m_status != kNotStarted; }
    // True while the child has not ended.
    bool Running() { return Reap(false); }

    // Waits up to `bound` for the child to end by itself; its exit status (0..255), -1 when a signal ended
    // it, or kStillRunning.
    int Wait(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (Reap(false)) {
            if (std::chrono::steady_clock::now() > end) {
                return kStillRunning;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

    // Sends `signal`, waits up to `bound`, then kills the child; its status as Wait gives it.
    int Stop(int signal, std::chrono::milliseconds bound) {
        if (m_pid <= 0) {
            return m_status;
        }
        ::kill(m_pid, signal);
        if (Wait(bound) == kStillRunning) {
            ::kill(m_pid, SIGKILL);
            Reap(true);
        }
        return m_status;
    }

    // Sends `signal` and returns at once (SIGSTOP and SIGCONT pause and wake the child).
    void Signal(int signal) {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
        }
    }

    static constexpr int kStillRunning = -2;

private:
    static constexpr int kNotStarted = -3;

    // This process's variables with `overrides` in place of those of the same name.
    static std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
        std::vector<std::string> variables;
        for (char** at = environ; *at != nullptr; ++at) {
            const std::string variable = *at;
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = false;
            for (const std::string& override : overrides) {
                replaced = replaced || override.compare(0, name.size(), name) == 0;
            }
            if (!replaced) {
                variables.push_back(variable);
            }
        }
        variables.insert(variables.end(), overrides.begin(), overrides.end());
        return variables;
    }

    // True while the child runs; records its status once it has ended.
    bool Reap(bool block) {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (done == 0) {
            return true;
        }
        m_status = done == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = 0;
        return false;
    }

    pid_t m_pid = 0;
    int m_status = kNotStarted;
};

// What a child wrote into its output file so far.
inline std::string ReadChildOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
