/*
 * Builds the three option pages, which edit the sheet's page models in place. Each constructor
 * lays out its controls and passes the tree to TranslateWidgetTree. It then connects each control
 * so that a change writes straight into the model and, where other controls depend on that value,
 * calls Refresh. Load fills the controls from the model; Refresh works out enables, forced ticks
 * and port warnings from the model alone. No settings are written here; the sheet applies the
 * models.
 */
#include "ui/dialogs/OptionsPages.h"

#include "app/Translator.h"
#include "ui/QtText.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/options/GeneralPage.h"
#include "ui/core/options/MiscPage.h"
#include "ui/core/options/NetworkPage.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Names the control through NameControl and returns the same pointer, so creating and naming fit
// in one expression.
template <class T> T* Named(T* control, int id) {
    NameControl(*control, id);
    return control;
}

QCheckBox* CheckBox(const char* key, int id) {
    return Named(new QCheckBox(QString::fromLatin1(key)), id);
}

// A port edit takes digits only, as the numeric edit it stands for; text pasted in is read all the same.
QLineEdit* PortEdit(int id) {
    auto* edit = Named(new QLineEdit, id);
    edit->setMaxLength(1000);
    // The width fits seven digits plus room for the frame.
    edit->setMaximumWidth(TextWidth(edit->font(), QStringLiteral("0000000")) + 16);
    return edit;
}

QLabel* PortWarning(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xa8, 0x1c, 0x1c));
    label->setPalette(palette);
    return label;
}

// The warning shows only when the port control is in use and CNetworkPageModel::IsUsablePort
// rejects the value. For example, with the proxy box unticked the proxy port edit is disabled, and
// its warning stays hidden whatever number it holds. Hiding also clears the text.
void ShowPortWarning(QLabel& label, bool used, int32_t port) {
    const bool warn = used && !CNetworkPageModel::IsUsablePort(port);
    label.setText(warn ? ToQString(Translate(u"OPTIONS_PORT_RANGE")) : QString());
    label.setVisible(warn);
}

} // namespace

// General ---------------------------------------------------------------------------------------------

CGeneralPage::CGeneralPage(CGeneralPageModel& model, std::function<void()> clearCache)
    : m_model(model), m_clearCache(std::move(clearCache)) {
    struct MethodControls {
        const char* key;
        int box, slider, label;
    };
    static constexpr std::array<MethodControls, 4> kControls{{{"OPTIONS_TAGS", 1080, 1014, 1016},
                                                              {"OPTIONS_CONTENT", 1078, 1013, 1015},
                                                              {"OPTIONS_PRECISE", 1079, 1017, 1018},
                                                              {"OPTIONS_DURATION", 1081, 1019, 1020}}};
    auto* methods = new QGroupBox(QStringLiteral("OPTIONS_METHOD"));
    auto* grid = new QGridLayout(methods);
    // Row k, method k and m_model.positions[k] share one index, so the order of kControls must
    // match the order of CGeneralPageModel::Method.
    for (size_t k = 0; k < kControls.size(); ++k) {
        const MethodControls& c = kControls[k];
        m_rows[k] = AddMethodRow(*grid, static_cast<int>(k), c.key, c.box, c.slider, c.label);
        const auto method = static_cast<CGeneralPageModel::Method>(k);
        // clicked fires only on user action, not on setChecked, so Load ticking the boxes never
        // calls SetTicked.
        connect(m_rows[k].box, &QCheckBox::clicked, this, [this, method](bool ticked) {
            m_model.SetTicked(method, ticked);
            Refresh();
        });
        // valueChanged also fires when Load sets a slider, so each setValue writes its position
        // back and refreshes the page.
        connect(m_rows[k].slider, &QSlider::valueChanged, this, [this, k](int value) {
            m_model.positions[k] = value;
            Refresh();
        });
    }
    m_example = Named(new QLabel, 1104);
    // The example spans all three columns, below the last method row.
    grid->addWidget(m_example, static_cast<int>(kControls.size()), 0, 1, 3);

    auto* other = new QGroupBox(QStringLiteral("OPTIONS_OTHER"));
    auto* otherLayout = new QHBoxLayout(other);
    m_checkUpdate = CheckBox("OPTIONS_CHECK_UPDATES", 1026);
    // toggled also fires for setChecked, so Load writes back the value it has just read.
    connect(m_checkUpdate, &QCheckBox::toggled, this, [this](bool on) { m_model.checkUpdate = on; });
    auto* clear = Named(new QPushButton(QStringLiteral("OPTIONS_CLEAR_CACHE")), 32784);
    // The page only passes the request on; the sheet's callback does the asking and the clearing.
    connect(clear, &QPushButton::clicked, this, [this] { m_clearCache(); });
    otherLayout->addWidget(m_checkUpdate, 1);
    otherLayout->addWidget(clear);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(methods);
    layout->addWidget(other);
    layout->addStretch(1);
    TranslateWidgetTree(*this);
}

void CGeneralPage::Load() {
    m_checkUpdate->setChecked(m_model.checkUpdate);
    const auto positions = m_model.positions; // setting one slider refreshes from the model
    for (size_t k = 0; k < m_rows.size(); ++k) {
        m_rows[k].box->setChecked(m_model.IsTicked(static_cast<CGeneralPageModel::Method>(k)));
        m_rows[k].slider->setValue(positions[k]);
    }
    Refresh();
}

void CGeneralPage::Refresh() {
    for (const MethodRow& row : m_rows) {
        row.Refresh();
    }
    // The example follows the last row of kControls, OPTIONS_DURATION. It is greyed out unless
    // that method is ticked, and its text comes from DurationExample at that row's slider
    // position.
    m_example->setEnabled(m_model.IsTicked(CGeneralPageModel::kDuration));
    m_example->setText(ToQString(CGeneralPageModel::DurationExample(m_rows.back().slider->value())));
}

// Network ---------------------------------------------------------------------------------------------

CNetworkPage::CNetworkPage(CNetworkPageModel& model) : m_model(model) {
    auto* proxy = new QGroupBox(QStringLiteral("OPTIONS_PROXY"));
    auto* proxyGrid = new QGridLayout(proxy);
    m_useProxy = CheckBox("OPTIONS_USE_PROXY", 1063);
    m_proxyHost = Named(new QLineEdit, 1062);
    m_proxyPort = PortEdit(1064);
    m_proxyPortWarning = PortWarning(proxy);
    proxyGrid->addWidget(m_useProxy, 0, 0, 1, 3);
    proxyGrid->addWidget(m_proxyHost, 1, 0);
    proxyGrid->addWidget(new QLabel(QStringLiteral("OPTIONS_PORT")), 1, 1);
    proxyGrid->addWidget(m_proxyPort, 1, 2);
    proxyGrid->addWidget(m_proxyPortWarning, 2, 0, 1, 3);
    proxyGrid->setColumnStretch(0, 1);

    auto* other = new QGroupBox(QStringLiteral("OPTIONS_OTHER"));
    auto* otherGrid = new QGridLayout(other);
    m_openPort = CheckBox("OPTIONS_OPEN_PORT", 1065);
    m_listenPort = PortEdit(1066);
    m_listenPortWarning = PortWarning(other);
    m_autoLogin = CheckBox("OPTIONS_AUTOSTART", 1067);
    otherGrid->addWidget(m_openPort, 0, 0);
    otherGrid->addWidget(new QLabel(QStringLiteral("OPTIONS_PORT")), 0, 1);
    otherGrid->addWidget(m_listenPort, 0, 2);
    otherGrid->addWidget(m_listenPortWarning, 1, 0, 1, 3);
    otherGrid->addWidget(m_autoLogin, 2, 0, 1, 3);
    otherGrid->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(proxy);
    layout->addWidget(other);
    layout->addStretch(1);
    TranslateWidgetTree(*this);
    // Both warnings start hidden; Refresh shows them when a port needs it.
    m_proxyPortWarning->hide();
    m_listenPortWarning->hide();

    // These connections come after the layout and translation, so nothing emitted while the page
    // is built reaches the model.
    connect(m_useProxy, &QCheckBox::toggled, this, [this](bool on) {
        m_model.useProxy = on;
        Refresh();
    });
    connect(m_openPort, &QCheckBox::toggled, this, [this](bool on) {
        m_model.openPort = on;
        Refresh();
    });
    connect(m_autoLogin, &QCheckBox::toggled, this, [this](bool on) { m_model.autoLogin = on; });
    connect(m_proxyHost, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.proxyHost = FromQString(text); });
    connect(m_proxyPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each port edit stores the parsed number, not the text, and ShowPortWarning judges that
        // number.
        m_model.proxyPort = CNetworkPageModel::ParsePort(FromQString(text));
        Refresh();
    });
    connect(m_listenPort, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.listenPort = CNetworkPageModel::ParsePort(FromQString(text));
        Refresh();
    });
}

void CNetworkPage::Load() {
    const CNetworkPageModel read = m_model; // the controls' signals write back into the model
    m_proxyHost->setText(ToQString(read.proxyHost));
    m_proxyPort->setText(QString::number(read.proxyPort));
    m_listenPort->setText(QString::number(read.listenPort));
    m_autoLogin->setChecked(read.autoLogin);
    m_openPort->setChecked(read.openPort);
    m_useProxy->setChecked(read.useProxy);
    // setText and setChecked emit only on a change, so this call brings enables and warnings into
    // line even when every control already held the loaded value.
    Refresh();
}

void CNetworkPage::Refresh() {
    const NetworkControlStates states = CNetworkPageModel::ControlStates(m_model.useProxy, m_model.openPort);
    m_proxyHost->setEnabled(states.proxyHost);
    m_proxyPort->setEnabled(states.proxyPort);
    // ControlStates can force the open-port tick. setChecked then emits toggled, whose handler
    // stores the tick in m_model.openPort and runs Refresh again; that inner call finds the box
    // matching. The outer call then goes on with the states it had already computed.
    if (m_openPort->isChecked() != states.openPortTicked) {
        m_openPort->setChecked(states.openPortTicked);
    }
    m_openPort->setEnabled(states.openPortBox);
    m_listenPort->setEnabled(states.listenPort);
    // Each warning follows its edit's enabled state, so a disabled port edit never warns.
    ShowPortWarning(*m_proxyPortWarning, states.proxyPort, m_model.proxyPort);
    ShowPortWarning(*m_listenPortWarning, states.listenPort, m_model.listenPort);
}

// Miscellaneous ---------------------------------------------------------------------------------------

CMiscPage::CMiscPage(CMiscPageModel& model) : m_model(model) {
    auto* folder = new QGroupBox(QStringLiteral("OPTIONS_MOVE_FOLDER"));
    auto* folderLayout = new QHBoxLayout(folder);
    m_folder = Named(new QLineEdit, 1093);
    // Typing is capped at the model's folder length.
    m_folder->setMaxLength(static_cast<int>(CMiscPageModel::kFolderLength));
    m_browse = Named(new QPushButton(QStringLiteral("...")), 1089);
    m_browse->setFixedWidth(TextWidth(m_browse->font(), QStringLiteral("...")) + 24);
    folderLayout->addWidget(m_folder, 1);
    folderLayout->addWidget(m_browse);

    auto* other = new QGroupBox(QStringLiteral("OPTIONS_OTHER"));
    auto* otherLayout = new QVBoxLayout(other);
    m_confirmDelete = CheckBox("OPTIONS_CONFIRM_DELETE", 1092);
    m_useMoveFolder = CheckBox("OPTIONS_USE_MOVE_FOLDER", 1094);
    m_minimizeToTray = CheckBox("OPTIONS_MINIMIZE_TO_TRAY", 1095);
    otherLayout->addWidget(m_confirmDelete);
    otherLayout->addWidget(m_useMoveFolder);
    otherLayout->addWidget(m_minimizeToTray);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folder);
    layout->addWidget(other);
    layout->addStretch(1);
    TranslateWidgetTree(*this);

    connect(m_folder, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.moveFolder = FromQString(text); });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // getExistingDirectory returns an empty string on cancel, so the current text is kept
        // then. A chosen folder goes through setText, whose textChanged stores it in the model.
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), m_folder->text());
        if (!chosen.isEmpty()) {
            m_folder->setText(chosen);
        }
    });
    connect(m_confirmDelete, &QCheckBox::toggled, this, [this](bool on) { m_model.confirmDelete = on; });
    connect(m_useMoveFolder, &QCheckBox::toggled, this, [this](bool on) {
        m_model.useMoveFolder = on;
        Refresh();
    });
    connect(m_minimizeToTray, &QCheckBox::toggled, this, [this](bool on) { m_model.minimizeToTray = on; });
}

void CMiscPage::Load() {
    // Works from a copy, because each setter's signal writes into m_model while later values are
    // still to be read.
    const CMiscPageModel read = m_model;
    m_folder->setText(ToQString(read.moveFolder));
    m_confirmDelete->setChecked(read.confirmDelete);
    m_useMoveFolder->setChecked(read.useMoveFolder);
    m_minimizeToTray->setChecked(read.minimizeToTray);
    // Called explicitly because toggled fires only when a tick actually changes.
    Refresh();
}

void CMiscPage::Refresh() {
    // The folder edit and the browse button both follow the model's use-move-folder flag.
    m_folder->setEnabled(m_model.useMoveFolder);
    m_browse->setEnabled(m_model.useMoveFolder);
}
