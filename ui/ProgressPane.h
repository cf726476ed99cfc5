#pragma once

#include <QWidget>
#include <functional>

struct ProgressLook;

// The status bar's progress pane: a two-colour rounded frame, a green gradient as long as the share done, and
// the percentage over it. It asks for the counters each time it paints.
class CProgressPane : public QWidget {
public:
    using Source = std::function<ProgressLook()>;

    explicit CProgressPane(Source source, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Source m_source;
};
