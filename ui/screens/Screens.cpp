// Renders every window, view, menu and dialog built so far, filled with sample data, to PNG files:
// kes-screens OUTPUT_FOLDER. Run offscreen by scripts/screens.sh.
#include "app/Config.h"
#include "app/ProcessObjects.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/CommandActions.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/Images.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/FolderSelection.h"
#include "ui/core/ResGenerator.h"
#include "ui/screens/AnalysisScreens.h"
#include "ui/screens/CrashScreens.h"
#include "ui/screens/FrameScreens.h"
#include "ui/screens/NetScreens.h"
#include "ui/screens/OptionsScreens.h"
#include "ui/screens/ResultsScreens.h"
#include "ui/screens/TagScreens.h"
#include "ui/spectrum/SpectrumWnd.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>

namespace {

// A few languages for the Languages menu; the German one translates the menu titles.
void WriteSampleLanguages(const QString& folder) {
    const char* languages[][2] = {
        {"English", ""},
        {"Deutsch", "MENU_FILES = \"&Datei\"\nMENU_SCANNING = \"&Suche\"\nMENU_TOOLS = \"&Extras\"\n"},
        {"Français", "MENU_FILES = \"&Fichier\"\n"},
    };
    for (const auto& [name, entries] : languages) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".lng"));
        file.open(QIODevice::WriteOnly);
        file.write("\xEF\xBB\xBF[");
        file.write(name);
        file.write("]\n; sample language\n");
        file.write(entries);
    }
}

class Renderer {
public:
    explicit Renderer(QString folder) : m_folder(std::move(folder)) {}

    void Save(const QImage& image, const QString& name) {
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            m_failed = true;
        }
    }

    // The window with `popups` open over it, each at its place on the screen.
    void SaveComposite(QWidget& window, const std::vector<QWidget*>& popups, const QString& name) {
        // Room beyond the window only for what a popup and its shadow need; a window alone fills its picture.
        QRect area = window.geometry();
        for (const QWidget* popup : popups) {
            area |= popup->geometry().adjusted(0, 0, kShadow, kShadow);
        }
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(QColor(0xd8, 0xdb, 0xe0));
        QPainter painter(&image);
        painter.drawPixmap(window.geometry().topLeft() - area.topLeft(), window.grab());
        for (QWidget* popup : popups) {
            // A thin shadow, as a desktop would draw, so the menu stands off the window.
            const QRect place = popup->geometry().translated(-area.topLeft());
            painter.fillRect(place.translated(kShadow, kShadow), QColor(0, 0, 0, 60));
            painter.drawPixmap(place.topLeft(), popup->grab());
        }
        painter.end();
        Save(image, name);
    }

    bool Failed() const { return m_failed; }

private:
    static constexpr int kShadow = 3;

    QString m_folder;
    bool m_failed = false;
};

// The main menu bar on a host window (the frame's own views come later), with each menu open.
void RenderMenuBar(Renderer& renderer) {
    QMainWindow host;
    host.setWindowTitle(QStringLiteral("Kestrovane"));
    host.setWindowIcon(ProgramIcon());
    auto* body = new QLabel;
    body->setAutoFillBackground(true);
    host.setCentralWidget(body);
    CCommandActions actions(&host);
    AssignMainMenu(host, actions);
    // The states a frame shows while idle, with the toolbar and status bar on and the details view.
    for (const uint32_t id : {cmd::kPause, cmd::kStop, cmd::kSavePlaylist, cmd::kRearrange, cmd::kAutomark,
                              cmd::kNetworkStart, cmd::kNetworkStop, cmd::kNetworkRelogin}) {
        actions.Action(id)->setEnabled(false);
    }
    for (const uint32_t id : {cmd::kViewToolbar, cmd::kViewStatusBar, cmd::kViewDetails}) {
        actions.Action(id)->setChecked(true);
    }
    host.setGeometry(40, 40, 720, 420);
    host.show();
    QApplication::processEvents();
    renderer.SaveComposite(host, {}, QStringLiteral("menubar"));

    QMenuBar* bar = host.menuBar();
    int index = 1;
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        bar->setActiveAction(top);
        QApplication::processEvents();
        const QString name =
            QStringLiteral("menubar-%1-%2").arg(index++).arg(top->text().remove(QLatin1Char('&')).toLower());
        renderer.SaveComposite(host, {menu}, name);
        // Each submenu of the menu open beside it.
        for (QAction* item : menu->actions()) {
            if (item->menu() == nullptr) {
                continue;
            }
            menu->setActiveAction(item);
            const QRect row = menu->actionGeometry(item);
            item->menu()->popup(menu->mapToGlobal(QPoint(row.right() - 2, row.top())));
            QApplication::processEvents();
            renderer.SaveComposite(host, {menu, item->menu()},
                                   name + QLatin1Char('-') + item->text().remove(QLatin1Char('&')).toLower());
            item->menu()->hide();
        }
        menu->hide();
        QApplication::processEvents();
    }
}

// Each popup menu alone, with sample selections.
void RenderPopups(Renderer& renderer) {
    const std::pair<const char*, Menu> popups[] = {
        {"results", CResGenerator::CreateResultsMenu(true, 3, 2, 4, 3)},
        {"results-offline-nothing-marked", CResGenerator::CreateResultsMenu(false, 1, 1, 0, 0)},
        {"analysis", CResGenerator::CreateAnalysisMenu(true, 2, 5)},
        {"group", CResGenerator::CreateGroupMenu(3)},
        {"group-empty", CResGenerator::CreateGroupMenu(0)},
        {"folder-tree-unchecked", CreateFolderTreeMenu(CheckState::Unchecked)},
        {"folder-tree-checked", CreateFolderTreeMenu(CheckState::Checked)},
        {"tags", CResGenerator::CreateTagsMenu(false)},
        {"net-find", CResGenerator::CreateNetFindMenu(true)},
        {"answers", CResGenerator::CreateEditMenu(false)},
        {"tray", CResGenerator::CreateTrayMenu(false, true, true)},
        {"scanning-mode", CResGenerator::CreateScanningModeMenu(true)},
        {"spectrum", CResGenerator::CreateSpectrumMenu(true)},
    };
    for (const auto& [name, model] : popups) {
        QMenu menu;
        RenderMenu(menu, model.items, nullptr);
        menu.popup(QPoint(100, 100));
        QApplication::processEvents();
        QWidget* opened = nullptr;
        if (name == std::string_view("group")) {
            // The group submenu open, as when the pointer rests on it.
            QAction* group = menu.actions().front();
            menu.setActiveAction(group);
            const QRect row = menu.actionGeometry(group);
            group->menu()->popup(menu.mapToGlobal(QPoint(row.right() - 2, row.top())));
            QApplication::processEvents();
            opened = group->menu();
        }
        QWidget backdrop;
        backdrop.setGeometry(90, 90, 10, 10);
        std::vector<QWidget*> shown{&menu};
        if (opened != nullptr) {
            shown.push_back(opened);
        }
        renderer.SaveComposite(backdrop, shown, QStringLiteral("popup-%1").arg(QLatin1String(name)));
        menu.hide();
    }
}

// The folders tab over a sample music folder, with a selection in two groups: at the program's usual
// size and narrowed, to see what the panes do when the window shrinks.
void RenderFoldersView(Renderer& renderer) {
    QTemporaryDir sample;
    const QString music = sample.path() + QStringLiteral("/Music");
    for (const char* folder :
         {"Archive/2019", "Archive/2020", "Classical", "Inbox", "Jazz/Live", "Jazz/Studio", "Rock/Disc 1",
          "Rock/Disc 2", "Rock/Disc 10", "Soundtracks", ".trash"}) {
        QDir().mkpath(music + QLatin1Char('/') + QString::fromUtf8(folder));
    }
    const std::u16string root = FromQString(music);
    CConfig::SetString("Folders", u"\"" + root + u"/Inbox\":*2;\"" + root + u"/Jazz\":2;\"" + root +
                                      u"/Rock\":1;\"" + root + u"/Soundtracks\":1;");
    CFolderSelection selection;
    {
        CFoldersView view(selection, {root});
        view.resize(1000, 640);
        view.show();
        view.InitSplitters();
        CCheckTreeCtrl& tree = view.Tree();
        for (const char16_t* below : {u"/Rock", u"/Jazz", u"/Archive"}) {
            tree.expand(view.TreeModel().Find(root + below));
        }
        tree.setCurrentIndex(view.TreeModel().Find(root + u"/Jazz/Live"));
        QApplication::processEvents();
        renderer.Save(view.grab().toImage(), QStringLiteral("folders"));
        view.resize(560, 420);
        QApplication::processEvents();
        renderer.Save(view.grab().toImage(), QStringLiteral("folders-narrow"));

        // Deleting a folder from the file list: the question says it is one and what it holds.
        for (const char* name : {"Take Five.flac", "So What.mp3", "Blue in Green.ogg"}) {
            QFile(music + QStringLiteral("/Jazz/Live/") + QString::fromUtf8(name)).open(QIODevice::WriteOnly);
        }
        const std::unique_ptr<QMessageBox> box =
            MakeQuestionBox(&view, ToQString(TrashQuestionOnDisk({root + u"/Jazz/Live"})));
        box->show();
        QApplication::processEvents();
        renderer.Save(box->grab().toImage(), QStringLiteral("message-folders-delete-folder"));

        // A file named in Latin-1, not UTF-8: listed with the replacement mark where its byte is no text.
        const std::string live = kes::Utf16ToUtf8(root + u"/Jazz/Live/");
        std::ofstream(live + "Caf\xE9 Society.mp3") << "x";
        view.resize(1000, 640);
        view.Refresh();
        QTreeWidget& list = view.FileList();
        for (int row = 0; row < list.topLevelItemCount(); ++row) {
            list.topLevelItem(row)->setSelected(
                list.topLevelItem(row)->text(0).startsWith(QStringLiteral("Caf")));
        }
        QApplication::processEvents();
        renderer.Save(view.grab().toImage(), QStringLiteral("folders-name-not-utf8"));
        // The sample folder's removal goes through Qt, which cannot reach the name.
        std::remove((live + "Caf\xE9 Society.mp3").c_str());
    }
    CConfig::SetString("Folders", u"");
}

// Every image at four times its size on a grid, to look at the drawings.
void RenderImages(Renderer& renderer) {
    const uint32_t ids[] = {img::kStart,
                            img::kStartAnalyze,
                            img::kPause,
                            img::kStop,
                            img::kSavePlaylist,
                            img::kOptions,
                            img::kAbout,
                            img::kRearrange,
                            img::kAutomark,
                            img::kGroup1,
                            img::kGroup1 + 1,
                            img::kGroup1 + 2,
                            img::kGroup1 + 3,
                            img::kArrowUp,
                            img::kArrowDown,
                            img::kArrowUpDisabled,
                            img::kArrowDownDisabled};
    const int cell = 112;
    QImage sheet(cell * 6, cell * 4, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int i = 0;
    for (const uint32_t id : ids) {
        const QPoint at((i % 6) * cell + 8, (i / 6) * cell + 8);
        const QIcon icon = ImageIcon(id);
        painter.drawPixmap(QRect(at, QSize(64, 64)), icon.pixmap(16, 16));
        painter.drawPixmap(at + QPoint(72, 0), icon.pixmap(16, 16));
        painter.drawPixmap(at + QPoint(72, 24), icon.pixmap(24, 24));
        painter.drawText(at + QPoint(0, 84), QString::number(id));
        ++i;
    }
    const QIcon program = ProgramIcon();
    const QPoint at((i % 6) * cell + 8, (i / 6) * cell + 8);
    painter.drawPixmap(QRect(at, QSize(64, 64)), program.pixmap(64, 64));
    painter.drawPixmap(at + QPoint(72, 0), program.pixmap(16, 16));
    painter.drawPixmap(at + QPoint(72, 24), program.pixmap(32, 32));
    painter.drawText(at + QPoint(0, 84), QStringLiteral("program"));
    painter.end();
    renderer.Save(sheet, QStringLiteral("images"));
}

// The spectrum window for real music decoded through the add-ons, mono and stereo in both scales, and
// the window while it builds. `music` holds the files scripts/screens.sh makes.
void RenderSpectrum(Renderer& renderer, const QString& music) {
    const std::pair<const char*, const char*> files[] = {{"stereo", "stereo.mp3"}, {"mono", "mono.ogg"}};
    for (const auto& [kind, file] : files) {
        const std::u16string path = FromQString(music + QLatin1Char('/') + QLatin1String(file));
        CSpectrumWnd* window = CSpectrumWnd::Open(path, nullptr);
        if (window == nullptr) {
            std::fprintf(stderr, "cannot open the spectrum window for %s\n", file);
            continue;
        }
        window->setGeometry(60, 60, 900, 620);
        // Decoding a few seconds of audio; the bound only keeps a broken decoder from hanging the script.
        const QDeadlineTimer deadline(60000);
        while (window->Computation().State() != ISpectrumComputation::kReady && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (window->Computation().State() != ISpectrumComputation::kReady) {
            std::fprintf(stderr, "no spectrum for %s\n", file);
        }
        QApplication::processEvents();
        for (const bool logarithmic : {true, false}) {
            window->SetLogarithmic(logarithmic);
            QApplication::processEvents();
            renderer.SaveComposite(*window, {},
                                   QStringLiteral("spectrum-%1-%2")
                                       .arg(QLatin1String(kind),
                                            logarithmic ? QStringLiteral("log") : QStringLiteral("linear")));
        }
        if (std::string_view(kind) == "stereo") {
            // Narrow: the polygon form of 4096-point spectra, and the smallest window.
            window->resize(400, 300);
            QApplication::processEvents();
            renderer.SaveComposite(*window, {}, QStringLiteral("spectrum-stereo-smallest"));
        }
        window->close();
        QApplication::processEvents();
    }
    // A file no decoder opens keeps the building text.
    CSpectrumWnd* building = CSpectrumWnd::Open(FromQString(music + QStringLiteral("/missing.mp3")), nullptr);
    if (building != nullptr) {
        building->setGeometry(60, 60, 700, 420);
        QApplication::processEvents();
        renderer.SaveComposite(*building, {}, QStringLiteral("spectrum-building"));
        building->close();
        QApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv) {
    ConstructProcessObjects();
    CExternals::Construct();
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kes-screens OUTPUT_FOLDER [MUSIC_FOLDER]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir languages;
    WriteSampleLanguages(languages.path());
    CTranslator::InitAt(languages.path().toStdString());
    CTranslator::SetLanguage(u"English");
    // Windows save their settings on closing: into a folder of their own, never the user's.
    QTemporaryDir settings;
    CConfig::InitPortableAt(FromQString(settings.path()));

    Renderer renderer(folder);
    RenderMenuBar(renderer);
    RenderPopups(renderer);
    RenderImages(renderer);
    RenderFoldersView(renderer);
    RenderTagScreens(
        [&renderer](QWidget& window, const QString& name) { renderer.Save(window.grab().toImage(), name); });
    RenderResults([&renderer](QWidget& window, const std::vector<QWidget*>& popups, const QString& name) {
        renderer.SaveComposite(window, popups, name);
    });
    RenderResultsMessages(
        [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); });
    RenderMainFrame(
        [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); });
    RenderNetScreens(
        [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); });
    RenderOptionsDialogs(
        [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); });
    RenderCrashWindows(
        [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); });
    bool analysis = true;
    bool answers = true;
    if (argc == 3) {
        CExternals::Init();
        const QString music = QString::fromLocal8Bit(argv[2]);
        RenderSpectrum(renderer, music);
        answers = RenderAnswersDialog(
            [&renderer](QWidget& window, const QString& name) { renderer.SaveComposite(window, {}, name); },
            music + QStringLiteral("/track07.mp3"));
        answers = RenderLongFieldAnswers(
                      [&renderer](QWidget& window, const QString& name) {
                          renderer.SaveComposite(window, {}, name);
                      },
                      music + QStringLiteral("/track08-long-comment.mp3")) &&
                  answers;
        analysis = RenderAnalysis(
            [&renderer](QWidget& window, const std::vector<QWidget*>& popups, const QString& name) {
                renderer.SaveComposite(window, popups, name);
            });
        CExternals::Shutdown();
    }
    return renderer.Failed() || !analysis || !answers ? 1 : 0;
}
