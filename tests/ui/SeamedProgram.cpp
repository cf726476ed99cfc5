// The program as the start-up tests run it: the program's own run code, with what a test asks for through
// this program's environment, each variable set to "1": "KES_TEST_NO_SSE" (the processor test fails),
// "KES_TEST_FAIL_FRAME_CREATE" (the network node cannot initialise, so the main window's creation fails),
// "KES_TEST_CLOSE_AFTER_SHOW" (the main window closes as soon as it is shown). The program itself reads none.
#include "tests/ui/core/FakeNetwork.h"
#include "ui/MainFrame.h"
#include "ui/ProgramMain.h"

#include <QMainWindow>
#include <QTimer>
#include <cstdlib>
#include <cstring>

namespace {

bool Asked(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

int main(int argc, char** argv) {
    ProgramSeams seams;
    if (Asked("KES_TEST_NO_SSE")) {
        seams.processorHasSse = [] { return false; };
    }
    if (Asked("KES_TEST_FAIL_FRAME_CREATE")) {
        seams.makeNetwork = [](IWorkSubmitter&) {
            auto network = std::make_unique<FakeNetwork>();
            network->initResult = E_FAIL;
            return std::unique_ptr<IFrameNetwork>(std::move(network));
        };
    }
    if (Asked("KES_TEST_CLOSE_AFTER_SHOW")) {
        seams.shown = [](CMainFrame& frame) { QTimer::singleShot(0, frame.Window(), &QWidget::close); };
    }
    return ProgramMain(argc, argv, seams);
}
