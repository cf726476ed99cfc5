// The helpers every window uses: control names, translating a widget tree, centring, measuring text.
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A whole text that is a key, such as "OPTIONS", or a key in brackets inside a text is translated;
// plain text and lowercase brackets stay as they are.
TEST(WidgetHelpersTest, TranslatesKeysAndLeavesOtherTexts) {
    TwoLanguages languages;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("OPTIONS"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* group = new QGroupBox(QStringLiteral("OPTIONS_PROXY"));
    // Only the bracketed key is replaced: "[OPTIONS_PORT] 3128" becomes "Port: 3128" and the
    // number is kept.
    auto* label = new QLabel(QStringLiteral("[OPTIONS_PORT] 3128"));
    auto* check = new QCheckBox(QStringLiteral("Not a key"));
    auto* mixed = new QLabel(QStringLiteral("[lower] text"));
    auto* button = new QPushButton(QStringLiteral("CANCEL"));
    auto* edit = new QLineEdit(QStringLiteral("MENU_EXIT"));
    for (QWidget* w : std::initializer_list<QWidget*>{group, label, check, mixed, button, edit}) {
        layout->addWidget(w);
    }
    // NameControl sets the object name "ctl" plus the id, which is checked through findChild
    // below.
    NameControl(*edit, 1099);

    TranslateWidgetTree(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(group->title(), QStringLiteral("HTTP proxy"));
    EXPECT_EQ(label->text(), QStringLiteral("Port: 3128"));
    EXPECT_EQ(check->text(), QStringLiteral("Not a key"));
    EXPECT_EQ(mixed->text(), QStringLiteral("[lower] text"));
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    // What the user types is never translated.
    EXPECT_EQ(edit->text(), QStringLiteral("MENU_EXIT"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("ctl1099")), edit);
}

TEST(WidgetHelpersTest, CentresOverTheParentAndStaysOnScreen) {
    QWidget parent;
    parent.setGeometry(200, 150, 600, 400);
    QDialog dialog(&parent);
    dialog.resize(200, 100);
    CentreOverParent(dialog);
    const QRect inner = dialog.frameGeometry();
    const QRect outer = parent.frameGeometry();
    // Equal margins on both sides mean the dialog is centred horizontally; the next check does the
    // same vertically.
    EXPECT_EQ(inner.left() - outer.left(), outer.right() - inner.right());
    EXPECT_EQ(inner.top() - outer.top(), outer.bottom() - inner.bottom());

    const QRect screen = parent.screen()->availableGeometry();
    // A 100 by 80 parent in the screen's corner would put a centred 200 by 100 dialog partly off
    // the screen, so the helper has to move it back inside.
    parent.setGeometry(screen.left(), screen.top(), 100, 80);
    CentreOverParent(dialog);
    EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << dialog.x() << "," << dialog.y();
}

TEST(WidgetHelpersTest, MeasuresText) {
    const QFont font;
    // An empty text measures zero, and a longer text measures wider.
    EXPECT_EQ(TextWidth(font, QString()), 0);
    EXPECT_GT(TextWidth(font, QStringLiteral("Delete marked (4)")),
              TextWidth(font, QStringLiteral("Delete")));
    EXPECT_GT(TextSize(font, QStringLiteral("Ag")).height(), 0);
}

} // namespace
