/*
 * Shows the peer network's standing in a small modal dialog that cannot be resized. The
 * constructor turns the NetStanding into display text through BuildNetStatus with Translate. It
 * lays out three caption and value rows, adds a wrapped issue line when the model has one, and
 * ends with an OK row. Run centres the dialog over its parent and returns exec's result.
 */
#include "ui/dialogs/NetStatusDlg.h"

#include "app/Translator.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/NetViewModel.h"
#include "ui/dialogs/SiteLinks.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The text is always set, but the palette changes only when the value carries a colour, so an
// uncoloured value keeps the label's default text colour.
void ShowColoured(QLabel& label, const ColouredText& value) {
    label.setText(QString::fromStdU16String(value.text));
    if (value.colour) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, QColor(value.colour->r, value.colour->g, value.colour->b));
        label.setPalette(palette);
    }
}

} // namespace

CNetStatusDlg::CNetStatusDlg(const NetStanding& standing, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NetStatusDlg"));
    setWindowTitle(QStringLiteral("NET_STATUS"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(14);
    bold.setBold(true);
    const NetStatusModel model = BuildNetStatus(standing, Translate);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // The user id row has no colour of its own, so it is passed with std::nullopt.
    const struct {
        const char* key;
        int id;
        ColouredText value;
    } rows[] = {
        {"NET_STATE", 1070, model.state},
        {"NET_USERID", 1071, {model.userId, std::nullopt}},
        {"NET_PORT_CHECK", 1072, model.port},
    };
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(r.key), this), row, 0);
        auto* value = new QLabel(this);
        NameControl(*value, r.id);
        value->setFont(bold);
        value->setMinimumWidth(140);
        ShowColoured(*value, r.value);
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    // The issue spans both grid columns in the row after the last value row; when the issue is
    // empty, that row is left out.
    if (!model.issue.empty()) {
        // Why the node is not working and when it tries again.
        auto* issue = new QLabel(QString::fromStdU16String(model.issue), this);
        issue->setObjectName(QStringLiteral("ctlNetIssue"));
        issue->setWordWrap(true);
        issue->setMaximumWidth(360);
        grid->addWidget(issue, row, 0, 1, 2);
    }

    // OK ends the dialog with 1, and the button box's reject path ends it with 2.
    QDialogButtonBox* buttons = MakeOkButtonRow(*this, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(buttons);
    // SetFixedSize sizes the dialog to its layout's size hint and keeps the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TranslateWidgetTree(*this);
}

int CNetStatusDlg::Run() {
    CentreOverParent(*this);
    return exec();
}
