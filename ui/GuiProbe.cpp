/*
 * Answers whether a Qt GUI can start in this process and whether its platform shows anything. The
 * start test forks a child that builds and destroys a QGuiApplication; the parent trusts only a
 * clean exit with code 0. Signal handlers and core dumps are reset in the child, so an abort
 * inside Qt simply ends it.
 */
#include "ui/GuiProbe.h"

#include "platform/Files.h"

#include <QGuiApplication>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A variable counts only when it is set to a non-empty value.
bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Default signal actions and a zero core limit make a failing Qt end the child quietly by signal.
// The application object is made and destroyed in its own scope before _exit.
[[noreturn]] void ProbeInChild(int argc, char** argv) {
    // A failing Qt aborts: that is the expected answer here, not a crash to report or to dump.
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
        std::signal(signal, SIG_DFL);
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    { QGuiApplication probe(argc, argv); }
    // No exit handlers: they belong to the parent's objects.
    ::_exit(0);
}

} // namespace

bool GuiCanStart(int argc, char** argv) {
    if (!EnvironmentSet("QT_QPA_PLATFORM") && !EnvironmentSet("WAYLAND_DISPLAY") &&
        !EnvironmentSet("DISPLAY")) {
        return false;
    }
    // If fork fails, the answer is no.
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ProbeInChild(argc, argv);
    }
    int status = 0;
    // A child killed by a signal, such as SIGABRT, fails WIFEXITED and gives false.
    if (kes::RetryOnInterrupt([&] { return ::waitpid(child, &status, 0); }) < 0) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool GuiIsInteractive() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr) {
        return true;
    }
    // These are prefix tests, so any value starting with "offscreen" or "minimal" counts as not
    // interactive. An unset variable counts as interactive.
    return std::strncmp(platform, "offscreen", 9) != 0 && std::strncmp(platform, "minimal", 7) != 0;
}
