#pragma once

#include "engine/ports/Spectrum.h"
#include "platform/ResultCodes.h"

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QPainter;
class QPushButton;

// The spectrum of one audio file: the average and the maximum magnitude of every bin per channel, on a
// logarithmic or linear level scale, computed on a thread of the window's own. A top-level window that
// deletes itself when it is closed; several may be open at once. Interface thread only.
class CSpectrumWnd final : public QWidget {
    Q_OBJECT

public:
    // Opens the window for `path` over `parent` (may be null) at its saved place, maximised when it was
    // closed maximised, and starts the computation. Null, with nothing shown, when the computation cannot
    // start.
    static CSpectrumWnd* Open(const std::u16string& path, QWidget* parent);

    // Reads the window's settings and builds its controls; the computation starts with StartThread.
    explicit CSpectrumWnd(std::u16string path, QWidget* parent = nullptr);
    ~CSpectrumWnd() override;
    CSpectrumWnd(const CSpectrumWnd&) = delete;
    CSpectrumWnd& operator=(const CSpectrumWnd&) = delete;

    // Stops a running computation (waiting for it) and starts one with the current size and overlap.
    HResult StartThread();
    // The Rebuild button: takes the size and the overlap from the lists and starts again.
    void OnClick();
    void SetLogarithmic(bool logarithmic);
    bool IsLogarithmic() const { return m_logarithmic; }
    const ISpectrumComputation& Computation() const { return *m_computation; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CSpectrumCanvas;

    void CreateBar();
    void OnComputationChanged();
    void Paint(QPainter& painter, const QRect& area);
    void PaintBuilding(QPainter& painter, const QRect& area);
    void PaintResult(QPainter& painter, const QRect& area, const SpectrumResult& result);

    std::u16string m_path;
    bool m_logarithmic = true;
    int32_t m_size = 4096;
    int32_t m_overlap = 50;
    QFont m_labelFont;
    QFont m_controlFont;
    QFont m_buildingFont;
    QComboBox* m_comboSize = nullptr;
    QComboBox* m_comboOverlap = nullptr;
    QPushButton* m_button = nullptr;
    QWidget* m_canvas = nullptr;
    std::unique_ptr<ISpectrumComputation> m_computation;
};
