#pragma once

#include <QLabel>
#include <functional>

// A label of the tag editors that acts as a command button: drawn in the link colour, underlined only
// while the pointer is over it, without a tooltip. A click (or Space or Enter when it has the focus) runs
// `onClick`. Interface thread only.
class CCopyLink : public QLabel {
public:
    CCopyLink(const QString& text, int controlId, std::function<void()> onClick, QWidget* parent);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetUnderline(bool underline);

    std::function<void()> m_onClick;
};
