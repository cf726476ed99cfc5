#pragma once

#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

// True when `program` is found on PATH.
inline bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A virtual X display of its own (Xvfb on a free display number), for tests that need a real display and
// window manager protocols. Display() is ":N", empty when the server did not come up.
class XvfbDisplay {
public:
    XvfbDisplay() {
        // Xvfb writes the display number it took to the pipe once it accepts clients.
        int pipe[2];
        if (::pipe(pipe) != 0) {
            return;
        }
        ChildOptions options;
        options.closeInChild = {pipe[0]};
        m_server = ChildProcess({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"},
                                options);
        ::close(pipe[1]);
        // The number and a line end, possibly in several writes; end of file when Xvfb failed.
        std::string number;
        char c = 0;
        while (m_server.Started() && ::read(pipe[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(pipe[0]);
        if (!number.empty()) {
            m_display = ":" + number;
        }
    }

    const std::string& Display() const { return m_display; }

private:
    ChildProcess m_server;
    std::string m_display;
};
