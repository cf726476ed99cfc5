/*
 * A top-level window that shows an audio file's spectrum, built by an ISpectrumComputation on its
 * own thread. Open creates the window, starts the computation and places it at its saved position
 * or centred over its parent. The computation's callback is posted to the window's thread, where
 * OnComputationChanged re-enables Rebuild and repaints the canvas. The canvas hands painting back
 * to Paint, which shows progress until a result is ready and then lays out one plot per channel
 * with axes and two series. Options are read in the constructor and saved in the destructor;
 * placement is saved on close.
 */
#include "ui/spectrum/SpectrumWnd.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "ui/Images.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/CommandIds.h"
#include "ui/core/Formatters.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/spectrum/SpectrumAxes.h"
#include "ui/core/spectrum/SpectrumGeometry.h"
#include "ui/core/spectrum/SpectrumSettings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

// The drawing area below the bar; it only hands its painting to the window.
class CSpectrumCanvas final : public QWidget {
public:
    // WA_OpaquePaintEvent holds because Paint fills the whole area on both of its paths.
    explicit CSpectrumCanvas(CSpectrumWnd& owner) : QWidget(&owner), m_owner(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_owner.Paint(painter, rect());
    }

private:
    CSpectrumWnd& m_owner;
};

namespace {

// The Rebuild button's control id.
constexpr int kRebuildId = 0;
constexpr QSize kMinimumSize(400, 300);
constexpr QSize kDefaultSize(760, 540);

const QColor kBuildingText(170, 170, 170);
const QColor kAxisLine(200, 200, 200);

struct SeriesColours {
    QColor fill;
    QColor outline;
    const char16_t* legend;
    int32_t legendTop;
};
// legendTop is given to LayoutSpectrumLegend as the legend's top, so the two series have legends
// at different heights.
const SeriesColours kMaximumSeries{QColor(255, 150, 150), QColor(255, 100, 100), u"SPECTRUM_MAXIMUM", 5};
const SeriesColours kAverageSeries{QColor(150, 150, 255), QColor(100, 100, 255), u"SPECTRUM_AVERAGE", 25};

// Pixel sizes fix the text height in pixels; the style hint picks a sans-serif face when Tahoma is
// not installed.
QFont PixelFont(int pixels) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// PixelRect keeps its right and bottom edges one past the last pixel (Open builds right as left
// plus width), while QRect takes a width and height.
QRect ToQRect(const PixelRect& box) {
    return {box.left, box.top, box.Width(), box.Height()};
}

// Fill and outline inside `box`, as a filled rectangle with a one-pixel border.
void DrawBox(QPainter& painter, const PixelRect& box) {
    // Empty or inverted boxes draw nothing.
    if (box.Width() < 1 || box.Height() < 1) {
        return;
    }
    // A one-pixel pen makes drawRect cover one pixel more than the QRect size, so 1 is taken off;
    // a 10 by 5 box becomes a 9 by 4 QRect that fills exactly 10 by 5 pixels.
    painter.drawRect(QRect(box.left, box.top, box.Width() - 1, box.Height() - 1));
}

// Expects the painter already translated to the plot's origin, so bars, polygon and legend use
// plot-relative coordinates; SpectrumUsesBars chooses bars or a polygon from the value count and
// the plot width.
void DrawSeries(QPainter& painter, std::span<const float> values, const SpectrumPlotLayout& plot,
                bool logarithmic, const SeriesColours& colours, const QFont& font) {
    const auto n = static_cast<int32_t>(values.size());
    painter.setPen(colours.outline);
    painter.setBrush(colours.fill);
    if (SpectrumUsesBars(n, plot.width)) {
        for (const PixelRect& bar :
             BuildSpectrumBars(values.data(), n, plot.width, plot.height, logarithmic)) {
            DrawBox(painter, bar);
        }
    } else {
        const std::vector<SpectrumPoint> points =
            BuildSpectrumPolygon(values.data(), n, plot.width, plot.height, logarithmic);
        QPolygon polygon(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            polygon.setPoint(static_cast<int>(i), points[i].x, points[i].y);
        }
        painter.drawPolygon(polygon);
    }
    const SpectrumLegend legend = LayoutSpectrumLegend(plot.width, colours.legendTop);
    DrawBox(painter, legend.swatch);
    // Switched after the swatch, which is drawn in the series colours.
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(ToQRect(legend.label), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     ToQString(Translate(colours.legend)));
}

// Horizontal labels get a grid line across the box at their y; vertical labels get one down the
// box at their x. The pen is reset per label because the text is drawn in black.
void DrawAxis(QPainter& painter, const std::vector<SpectrumAxisLabel>& labels, const PixelRect& box,
              bool horizontal) {
    for (const SpectrumAxisLabel& label : labels) {
        painter.setPen(kAxisLine);
        if (horizontal) {
            painter.drawLine(box.left, label.line, box.right - 1, label.line);
        } else {
            painter.drawLine(label.line, box.top, label.line, box.bottom - 1);
        }
        painter.setPen(Qt::black);
        const Qt::Alignment align =
            horizontal ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
        painter.drawText(ToQRect(label.box), static_cast<int>(align | Qt::TextSingleLine),
                         ToQString(label.text));
    }
}

} // namespace

CSpectrumWnd* CSpectrumWnd::Open(const std::u16string& path, QWidget* parent) {
    auto* window = new CSpectrumWnd(path, parent);
    // StartThread needs the button and canvas the constructor made; on failure the window is
    // deleted before it is ever shown.
    if (Failed(window->StartThread())) {
        delete window;
        return nullptr;
    }
    std::vector<PixelRect> monitors;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        monitors.push_back({area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    }
    SpectrumPlacement placement;
    // Saved placement is checked against the current screens' areas; without it, the default size
    // centred over the parent is used.
    if (Succeeded(LoadSpectrumPlacement(monitors, placement))) {
        window->setGeometry(ToQRect(placement.rect));
        if (placement.maximised) {
            window->showMaximized();
        } else {
            window->show();
        }
    } else {
        window->resize(kDefaultSize);
        CentreOverParent(*window);
        window->show();
    }
    return window;
}

// The callback can run off the interface thread, so it only posts OnComputationChanged as a queued
// call with this window as context.
CSpectrumWnd::CSpectrumWnd(std::u16string path, QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(std::move(path)), m_computation(CreateSpectrumComputation([this] {
          QMetaObject::invokeMethod(
              this, [this] { OnComputationChanged(); }, Qt::QueuedConnection);
      })) {
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinimumSize);
    // Read before CreateBar, which selects the list entries matching m_size and m_overlap.
    const SpectrumOptions options = LoadSpectrumOptions();
    m_logarithmic = options.logarithmic;
    m_size = options.size;
    m_overlap = options.overlap;

    setWindowTitle(ToQString(SpectrumTitle(m_path)));
    setWindowIcon(ProgramIcon());
    // Fonts are made before CreateBar, which sets the control font on the bar.
    m_labelFont = PixelFont(12);
    m_controlFont = PixelFont(14);
    m_buildingFont = PixelFont(20);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar goes into the layout first, so it sits above the canvas, which takes the remaining
    // height with stretch 1.
    CreateBar();
    m_canvas = new CSpectrumCanvas(*this);
    m_canvas->setObjectName(QStringLiteral("spectrumCanvas"));
    layout->addWidget(m_canvas, 1);
}

CSpectrumWnd::~CSpectrumWnd() {
    // Options are saved before the computation is stopped.
    SaveSpectrumOptions({m_logarithmic, m_size, m_overlap});
    m_computation->Stop();
}

void CSpectrumWnd::CreateBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("spectrumBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setFont(m_controlFont);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(4);

    m_comboSize = new QComboBox(bar);
    m_comboSize->setObjectName(QStringLiteral("spectrumSize"));
    // Each entry keeps its number as item data, which OnClick reads back.
    for (const int32_t size : SpectrumSizeChoices()) {
        m_comboSize->addItem(ToQString(FormatNumber(static_cast<uint32_t>(size))), size);
    }
    m_comboSize->setCurrentIndex(SpectrumChoiceIndex(SpectrumSizeChoices(), m_size));

    m_comboOverlap = new QComboBox(bar);
    m_comboOverlap->setObjectName(QStringLiteral("spectrumOverlap"));
    for (const int32_t overlap : SpectrumOverlapChoices()) {
        m_comboOverlap->addItem(ToQString(SpectrumOverlapText(overlap)), overlap);
    }
    m_comboOverlap->setCurrentIndex(SpectrumChoiceIndex(SpectrumOverlapChoices(), m_overlap));

    m_button = new QPushButton(ToQString(Translate(u"SPECTRUM_REBUILD")), bar);
    NameControl(*m_button, kRebuildId);
    m_button->setMinimumSize(100, 24);
    connect(m_button, &QPushButton::clicked, this, [this] { OnClick(); });

    row->addWidget(new QLabel(ToQString(Translate(u"SPECTRUM_FFT_SIZE")), bar));
    row->addWidget(m_comboSize);
    row->addSpacing(6);
    row->addWidget(new QLabel(ToQString(Translate(u"SPECTRUM_FFT_OVERLAP")), bar));
    row->addWidget(m_comboOverlap);
    row->addSpacing(6);
    row->addWidget(m_button);
    row->addStretch(1);
    // Relies on the constructor having set a QVBoxLayout before calling CreateBar.
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

HResult CSpectrumWnd::StartThread() {
    // The button stays disabled until OnComputationChanged sees a result or a finished build; the
    // repaint shows the building text at once.
    m_button->setEnabled(false);
    const HResult hr = m_computation->Start(m_path, m_size, m_overlap);
    m_canvas->update();
    return hr;
}

void CSpectrumWnd::OnClick() {
    // An index below zero means no entry is selected; the failure is logged and the previous size
    // and overlap are kept.
    if (m_comboSize->currentIndex() < 0) {
        LogFailure("CSpectrumWnd::OnClick", 759, 0);
        return;
    }
    if (m_comboOverlap->currentIndex() < 0) {
        LogFailure("CSpectrumWnd::OnClick", 763, 0);
        return;
    }
    m_size = m_comboSize->currentData().toInt();
    m_overlap = m_comboOverlap->currentData().toInt();
    // The returned result is not checked here.
    StartThread();
}

void CSpectrumWnd::SetLogarithmic(bool logarithmic) {
    m_logarithmic = logarithmic;
    m_canvas->update();
}

void CSpectrumWnd::OnComputationChanged() {
    // Rebuild comes back with a result, and also after a build that ended without one, so other values
    // can be tried.
    if (!m_button->isEnabled() &&
        (m_computation->State() == ISpectrumComputation::kReady || m_computation->Finished())) {
        m_button->setEnabled(true);
    }
    m_canvas->update();
}

void CSpectrumWnd::closeEvent(QCloseEvent* event) {
    // Nothing is saved for a minimised window, so the earlier placement remains; normalGeometry
    // keeps the unmaximised size for a window closed maximised.
    if (!isMinimized()) {
        const QRect normal = normalGeometry();
        SaveSpectrumPlacement(
            {{normal.left(), normal.top(), normal.left() + normal.width(), normal.top() + normal.height()},
             isMaximized()});
    }
    event->accept();
}

void CSpectrumWnd::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = event->globalPos();
    // A keyboard-opened menu appears 20 pixels into the canvas at half its height instead of at
    // the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        at = m_canvas->mapToGlobal(QPoint(20, m_canvas->height() / 2));
    }
    // The menu is built showing the current scale; any other choice, including none, changes
    // nothing.
    switch (ExecPopup(CResGenerator::CreateSpectrumMenu(m_logarithmic), at, this)) {
    case cmd::kSpectrumLinear:
        SetLogarithmic(false);
        break;
    case cmd::kSpectrumLogarithmic:
        SetLogarithmic(true);
        break;
    default:
        break;
    }
}

void CSpectrumWnd::Paint(QPainter& painter, const QRect& area) {
    if (m_computation->State() != ISpectrumComputation::kReady) {
        PaintBuilding(painter, area);
        return;
    }
    painter.fillRect(area, palette().color(QPalette::Button));
    // The result is handed to PaintResult only inside the ReadResult callback, after the whole
    // area is filled with the button colour.
    m_computation->ReadResult([&](const SpectrumResult& result) { PaintResult(painter, area, result); });
}

void CSpectrumWnd::PaintBuilding(QPainter& painter, const QRect& area) {
    painter.fillRect(area, Qt::white);
    painter.setPen(kBuildingText);
    painter.setFont(m_buildingFont);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                     ToQString(SpectrumBuildingText(m_computation->ProgressMs())));
}

void CSpectrumWnd::PaintResult(QPainter& painter, const QRect& area, const SpectrumResult& result) {
    const PixelRect box{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    const QFontMetrics metrics(m_labelFont);
    // Measures label widths in the label font so FrequencyAxisLabels can space the frequency
    // labels.
    const auto measure = [&](std::u16string_view text) {
        return static_cast<int32_t>(metrics.horizontalAdvance(ToQString(text)));
    };
    painter.setFont(m_labelFont);
    // One layout per channel; the loop indexes the maximum and average arrays with the same
    // channel number.
    const std::vector<SpectrumPlotLayout> plots = LayoutSpectrumPlots(box, result.Channels());
    for (size_t channel = 0; channel < plots.size(); ++channel) {
        const SpectrumPlotLayout& plot = plots[channel];
        painter.fillRect(ToQRect(plot.plot), Qt::white);
        DrawAxis(painter, LevelAxisLabels(plot.levelAxis, m_logarithmic, metrics.height()), plot.levelAxis,
                 true);
        DrawAxis(painter, FrequencyAxisLabels(plot.frequencyAxis, result.sampleRate, measure),
                 plot.frequencyAxis, false);
        // save and restore keep the translation from reaching the next channel's axes; the average
        // is drawn after the maximum, so it lies on top.
        painter.save();
        painter.translate(plot.origin.x, plot.origin.y);
        DrawSeries(painter, result.maximum[channel], plot, m_logarithmic, kMaximumSeries, m_labelFont);
        DrawSeries(painter, result.average[channel], plot, m_logarithmic, kAverageSeries, m_labelFont);
        painter.restore();
    }
}
