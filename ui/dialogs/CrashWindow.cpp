/*
 * Shows the crash window: a painted warning, its text and support link, a Send button that uploads
 * the dump on a worker thread, and a second button that closes. Everything except the buttons is
 * drawn in paintEvent from the reporter's record and status, so setting the status and calling
 * update is how progress appears. The upload hands its result back through a queued call to
 * OnUploadResult. The timer closes a recoverable crash's window unless the user acts, and
 * closeEvent emits Closed, which ends RunCrashWindow's event loop.
 */
#include "ui/dialogs/CrashWindow.h"

#include "app/crash/CrashUpload.h"
#include "ui/core/CrashWindowModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

constexpr int kMargin = 7;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 24;
const QColor kLinkColour(58, 90, 206);
// Used both for the warning sign and for the error status text.
const QColor kErrorColour(182, 59, 31);

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QString Text(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The 48 x 48 picture at the top left: a warning sign drawn with per-pixel alpha.
QPixmap MakePicture() {
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(24, 3);
    triangle.lineTo(46, 44);
    triangle.lineTo(2, 44);
    triangle.closeSubpath();
    painter.fillPath(triangle, kErrorColour);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(24, 17, 24, 30);
    painter.drawPoint(24, 37);
    return picture;
}

// Two one-pixel lines, Mid and then Light just below it, give the separator its etched look.
void DrawEtchedLine(QPainter& painter, const QPalette& palette, int left, int right, int y) {
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawLine(left, y, right, y);
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(left, y + 1, right, y + 1);
}

} // namespace

CCrashWindow::CCrashWindow(CCrashReporter& reporter, std::string serverBase, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_reporter(reporter), m_serverBase(std::move(serverBase)) {
    setObjectName(Text("KestrovaneCrashWindow"));
    setWindowTitle(Text("Kestrovane crashed..."));
    const CrashRecord& record = m_reporter.GetRecord();
    // The height depends on the record, through crashwindow::WindowHeight.
    setFixedSize(crashwindow::kWidth, crashwindow::WindowHeight(record));
    // Mouse tracking makes mouseMoveEvent arrive without a button held, which the link hover
    // needs.
    setMouseTracking(true);

    m_normal = font();
    m_normal.setPixelSize(12);
    m_normal.setWeight(QFont::Normal);
    m_bold = m_normal;
    m_bold.setWeight(QFont::Bold);
    m_boldUnderlined = m_bold;
    m_boldUnderlined.setUnderline(true);
    m_picture = MakePicture();

    // The buttons sit 31 pixels above the bottom. The second starts at width - 127, so its 120
    // pixels end kMargin from the right edge.
    const int buttonTop = height() - 31;
    m_send = new QPushButton(Text("Send Error Report"), this);
    m_send->setObjectName(Text("ctlSend"));
    m_send->setFont(m_normal);
    m_send->setGeometry(kMargin, buttonTop, kButtonWidth, kButtonHeight);
    // Send is enabled only while the status is not an error.
    m_send->setEnabled(m_reporter.GetStatus() >= 0);
    m_second = new QPushButton(Text(crashwindow::SecondButtonText(record)), this);
    m_second->setObjectName(Text("ctlClose"));
    m_second->setFont(m_normal);
    m_second->setGeometry(width() - 127, buttonTop, kButtonWidth, kButtonHeight);
    connect(m_send, &QPushButton::clicked, this, &CCrashWindow::OnSend);
    connect(m_second, &QPushButton::clicked, this, [this] {
        m_timer.stop();
        close();
    });

    // A recoverable crash closes by itself, so the program goes on when nobody is there.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
    if (record.recoverable) {
        m_timer.start(crashwindow::kTimerMs);
    }
    CentreOnFrame();
}

CCrashWindow::~CCrashWindow() {
    // The flag is set before Join so a running upload can stop early. Join then keeps the thread
    // from outliving the window whose members it uses.
    m_cancelUpload = true;
    m_upload.Join();
}

void CCrashWindow::CentreOnFrame() {
    const int32_t* frame = m_reporter.GetRecord().frameRect;
    // frameRect holds left, top, right and bottom, with right and bottom exclusive, hence the
    // minus one. Example: {100, 100, 900, 700} gives an 800 x 600 area centred at (499, 399).
    QRect area(QPoint(frame[0], frame[1]), QPoint(frame[2] - 1, frame[3] - 1));
    // An empty frame falls back to the primary screen, or to 1024 x 768 when there is none.
    if (area.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    }
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void CCrashWindow::OnSend() {
    // Any press of Send stops the automatic close.
    m_timer.stop();
    if (m_uploading) {
        return;
    }
    // A previous, finished upload thread is joined before m_upload is started again.
    m_upload.Join();
    const int fd = m_reporter.GetDumpFd();
    // fd and the address are copied into the task; only m_cancelUpload and the queued call reach
    // back into the window.
    const std::string base = m_serverBase;
    kes::ThreadOptions options;
    options.name = "crash-upload";
    const HResult started = m_upload.Start(options, [this, fd, base] {
        const HResult result =
            UploadCrashReport(fd, base, CurrentFileTime, GatherSystemFacts(), &m_cancelUpload);
        // Queued, so OnUploadResult runs on the window's thread, the only one that changes the
        // status and the buttons.
        QMetaObject::invokeMethod(
            this, [this, result] { OnUploadResult(result); }, Qt::QueuedConnection);
    });
    // If the thread could not start, the status and Send stay as they were, so Send can be pressed
    // again.
    if (Failed(started)) {
        return;
    }
    m_uploading = true;
    m_send->setEnabled(false);
    m_reporter.SetStatus(S_CRASH_SENDING);
    update();
}

void CCrashWindow::OnUploadResult(HResult result) {
    m_uploading = false;
    m_reporter.SetStatus(result);
    update();
    if (result == S_OK) {
        close();
        return;
    }
    // Only these two results re-enable Send for another try, after joining the finished thread.
    // Any other error leaves Send disabled.
    if (result == E_CRASH_CONNECT || result == E_CRASH_SERVER) {
        m_upload.Join();
        m_send->setEnabled(true);
    }
}

void CCrashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int l = inner.left();
    const int t = inner.top();
    const CrashRecord& record = m_reporter.GetRecord();

    painter.drawPixmap(kMargin, kMargin, 48, 48, m_picture);

    painter.setPen(colours.color(QPalette::WindowText));
    painter.setFont(m_bold);
    // Text starts 52 pixels right of the inner left edge, beside the 48-pixel picture.
    const QRect titleRect(l + 52, t, inner.right() - (l + 52), 18);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(m_bold).elidedText(Text("A crash has been detected."), Qt::ElideRight,
                                                     titleRect.width()));
    painter.setFont(m_normal);
    painter.drawText(
        QRect(l + 52, t + 20, inner.right() - (l + 52), 50), Qt::AlignLeft | Qt::TextWordWrap,
        Text("To help the development process, this program will try and gather the information "
             "about the crash, and the state of your machine at the time of the crash. This data "
             "can then be sent to product support."));

    DrawEtchedLine(painter, colours, l, inner.right(), t + 70);
    painter.setPen(colours.color(QPalette::WindowText));

    const QString label = Text("Product support site:");
    const QFontMetrics normalMetrics(m_normal);
    painter.drawText(QPoint(l, t + 80 + normalMetrics.ascent()), label);
    const QFont& linkFont = m_hovering ? m_boldUnderlined : m_bold;
    const QString host = QString::fromStdString(HostOfAddress(m_serverBase));
    const QFontMetrics linkMetrics(linkFont);
    // The link rectangle is recomputed on each paint and kept for mouseMoveEvent and
    // mouseReleaseEvent. Before the first paint it is empty, so nothing can hover.
    m_linkRect = QRect(l + normalMetrics.horizontalAdvance(label) + 10, t + 80,
                       linkMetrics.horizontalAdvance(host), linkMetrics.height());
    painter.setFont(linkFont);
    painter.setPen(kLinkColour);
    painter.drawText(m_linkRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, host);

    if (record.recoverable) {
        DrawEtchedLine(painter, colours, l, inner.right(), t + 100);
        painter.setPen(colours.color(QPalette::WindowText));
        painter.setFont(m_bold);
        int y = t + 110;
        painter.drawText(QRect(l, y, inner.width(), 20), Qt::AlignLeft | Qt::TextWordWrap,
                         Text("This is recoverable crash, Kestrovane will try to continue work."));
        y += 20;
        painter.setFont(m_normal);
        const std::u16string decoder = crashwindow::DecoderLine(record);
        if (!decoder.empty()) {
            painter.drawText(QRect(l, y, inner.width(), 30), Qt::AlignLeft | Qt::TextWordWrap, Text(decoder));
            y += 30;
        }
        const std::u16string skip = crashwindow::SkipListLine(record);
        if (!skip.empty()) {
            // The skip list line gets the height left down to 24 pixels above the inner bottom,
            // where the button row begins.
            painter.drawText(QRect(l, y, inner.width(), inner.bottom() - 24 - y),
                             Qt::AlignLeft | Qt::TextWordWrap, Text(skip));
        }
    }

    const HResult status = m_reporter.GetStatus();
    // Status text appears only for errors (negative values) and while sending, in the error colour
    // for errors.
    if (status < 0 || status == S_CRASH_SENDING) {
        // The status box starts at x 135, just right of the Send button (kMargin + 120 + 8), and
        // ends 135 pixels before the inner right edge.
        const QRect statusRect(135, inner.bottom() + 1 - 24, inner.right() + 1 - 135 - 135, 24);
        painter.setFont(m_normal);
        painter.setPen(status == S_CRASH_SENDING ? colours.color(QPalette::WindowText) : kErrorColour);
        painter.drawText(statusRect, Qt::AlignCenter | Qt::TextSingleLine,
                         normalMetrics.elidedText(Text(crashwindow::StatusText(status).c_str()),
                                                  Qt::ElideRight, statusRect.width()));
    }
}

void CCrashWindow::SetHovering(bool hovering) {
    if (hovering == m_hovering) {
        return;
    }
    m_hovering = hovering;
    setCursor(hovering ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Only the link area is repainted, widened by 2 pixels on three sides and 40 to the right.
    update(m_linkRect.adjusted(-2, -2, 40, 2));
}

void CCrashWindow::mouseMoveEvent(QMouseEvent* event) {
    SetHovering(m_linkRect.contains(event->position().toPoint()));
}

void CCrashWindow::leaveEvent(QEvent*) {
    SetHovering(false);
}

void CCrashWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_hovering) {
        // Opens the full server base address, not just the host that is shown.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(m_serverBase)));
    }
}

void CCrashWindow::closeEvent(QCloseEvent* event) {
    // Stopped here as well, so a close through the system button does not leave the timer running.
    m_timer.stop();
    event->accept();
    Q_EMIT Closed();
}

bool RunCrashWindow(CCrashReporter& reporter) {
    // Static, because QApplication needs argc and argv to stay valid for its whole lifetime.
    static int argc = 1;
    static char name[] = "kestrovane";
    static char* argv[] = {name, nullptr};
    // Declared before the window, so it is destroyed after the window.
    std::unique_ptr<QApplication> application;
    // An existing application object is reused; one is created only when there is none.
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    CCrashWindow window(reporter, CrashServerAddress());
    QEventLoop loop;
    QObject::connect(&window, &CCrashWindow::Closed, &loop, &QEventLoop::quit);
    window.show();
    window.raise();
    window.activateWindow();
    // Runs until Closed; the function always returns true.
    loop.exec();
    return true;
}
