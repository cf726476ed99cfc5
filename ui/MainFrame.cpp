#include "ui/MainFrame.h"

#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/TestHooks.h"
#include "app/Translator.h"
#include "ui/MainFrameWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>

namespace {

// Saved edges are Windows-style: right and bottom lie just outside the rectangle.
struct Edges {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

Edges EdgesOf(const QRect& rect) {
    return {rect.x(), rect.y(), int64_t{rect.x()} + rect.width(), int64_t{rect.y()} + rect.height()};
}

int64_t OverlapArea(const Edges& a, const Edges& b) {
    const int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// The screen the rectangle lies on is the one it overlaps most; it must meet that screen's available
// area (the desktop without panels).
bool FitsItsScreen(const Edges& rect) {
    const QScreen* best = nullptr;
    int64_t bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const int64_t area = OverlapArea(rect, EdgesOf(screen->geometry()));
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best != nullptr && OverlapArea(rect, EdgesOf(best->availableGeometry())) > 0;
}

int ClampedLength(int64_t length) {
    return static_cast<int>(std::min<int64_t>(length, QWIDGETSIZE_MAX));
}

} // namespace

CMainFrame::CMainFrame(CPostRegistry& registry) : m_registry(registry) {}

CMainFrame::~CMainFrame() {
    delete m_window.data();
}

HResult CMainFrame::LoadWindowSettings(QRect& rect, int& showCommand) {
    const std::u16string language = CConfig::GetString("Language", u"");
    if (language.empty() || Failed(CTranslator::SetLanguage(language))) {
        CTranslator::SetLanguage(u"English");
    }

    const Edges edges{CConfig::GetInt32("WindowLeft", 0), CConfig::GetInt32("WindowTop", 0),
                      CConfig::GetInt32("WindowRight", 0), CConfig::GetInt32("WindowBottom", 0)};
    showCommand = CConfig::GetInt32("WindowMaximized", 0) != 0 ? kShowMaximized : kShowNormal;
    if (edges.right <= edges.left || edges.bottom <= edges.top || !FitsItsScreen(edges)) {
        return E_FAIL;
    }
    rect = QRect(static_cast<int>(edges.left), static_cast<int>(edges.top),
                 ClampedLength(edges.right - edges.left), ClampedLength(edges.bottom - edges.top));
    return S_OK;
}

bool CMainFrame::Create(const QRect* rect) {
    auto window = std::make_unique<CMainFrameWindow>(m_registry);
    if (rect != nullptr) {
        window->setGeometry(*rect);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The default placement: position left to the window system, size a share of the desktop.
        window->resize(screen->availableGeometry().size() * 3 / 4);
    }
    m_window = window.get();
    if (OnCreate() < 0) {
        return false;
    }
    window.release();
    return true;
}

void CMainFrame::Show(int showCommand) {
    if (m_window.isNull()) {
        return;
    }
    if (showCommand == kShowMaximized) {
        m_window->showMaximized();
    } else {
        m_window->show();
    }
}

QMainWindow* CMainFrame::Window() const {
    return m_window.data();
}

int CMainFrame::OnCreate() {
    if (TestHookSet("KES_TEST_FAIL_FRAME_CREATE")) {
        return -1;
    }
    return 0;
}
