// Renders every window, view, menu and dialog built so far, filled with sample data, to PNG files:
// kes-screens OUTPUT_FOLDER. Run offscreen by scripts/screens.sh.
#include "app/Translator.h"
#include "ui/CommandActions.h"
#include "ui/Images.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/results/ResultsCells.h"
#include "ui/results/ResultsHeader.h"
#include "ui/results/ResultsView.h"
#include "ui/screens/AnalysisScreens.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>
#include <cstdio>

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
        QRect area = window.geometry();
        for (const QWidget* popup : popups) {
            area |= popup->geometry();
        }
        area.adjust(0, 0, 8, 8);
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(QColor(0xd8, 0xdb, 0xe0));
        QPainter painter(&image);
        painter.drawPixmap(window.geometry().topLeft() - area.topLeft(), window.grab());
        for (QWidget* popup : popups) {
            // A thin shadow, as a desktop would draw, so the menu stands off the window.
            const QRect place = popup->geometry().translated(-area.topLeft());
            painter.fillRect(place.translated(3, 3), QColor(0, 0, 0, 60));
            painter.drawPixmap(place.topLeft(), popup->grab());
        }
        painter.end();
        Save(image, name);
    }

    bool Failed() const { return m_failed; }

private:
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

// Details of the sample music, as a decoder would read them.
class SampleDetails final : public IFileDetailsReader {
public:
    bool Read(ResultFileInfo& info) override {
        struct Sample {
            const char16_t* name;
            uint32_t bitrate;
            uint32_t size;
            uint32_t duration;
            const char16_t* artist;
            const char16_t* title;
            const char16_t* album;
        };
        static const Sample samples[] = {
            {u"Harbour Lights.flac", 912000, 27400000, 241000, u"The Quiet Rooms", u"Harbour Lights",
             u"Tidewater"},
            {u"harbour_lights.mp3", 320000, 9620000, 240500, u"The Quiet Rooms", u"Harbour Lights", u""},
            {u"03 Harbour Lights.mp3", 128000, 3850000, 241000, u"Quiet Rooms", u"Harbour Lights",
             u"Tidewater"},
            {u"Paper Kites.ogg", 192000, 5900000, 245000, u"Mira Salo", u"Paper Kites", u"North of Here"},
            {u"paper kites (live).mp3", 256000, 8100000, 252000, u"Mira Salo", u"Paper Kites (Live)", u""},
            {u"Slow Engine.m4a", 256000, 7300000, 228000, u"Oskar Vell", u"Slow Engine", u"Gears"},
            {u"slow engine.wma", 96000, 2740000, 228000, u"", u"", u""},
        };
        for (const Sample& sample : samples) {
            if (info.name == sample.name) {
                info.bitrate = sample.bitrate;
                info.size = sample.size;
                info.duration = sample.duration;
                info.artist = sample.artist;
                info.title = sample.title;
                info.album = sample.album;
                return true;
            }
        }
        return false;
    }
};

// The results tab with three groups, marks and a selection; then with its popup and the column chooser
// open, and at a narrow size.
void RenderResults(Renderer& renderer) {
    CPostRegistry registry;
    QMainWindow host;
    host.setWindowTitle(QStringLiteral("Kestrovane"));
    ResultsViewServices services;
    services.details = std::make_unique<SampleDetails>();
    auto* view = new CResultsView(registry, std::move(services));
    host.setCentralWidget(view);
    const std::u16string music = u"/home/anna/Music/";
    const std::u16string old = u"/media/backup/old music/";
    const PairRecord pairs[] = {
        {music + u"Harbour Lights.flac", 1, old + u"harbour_lights.mp3", 2, 0.91f, 0.97f, 0.88f},
        {music + u"Harbour Lights.flac", 1, music + u"Singles/03 Harbour Lights.mp3", 1, 0.84f, 0.95f, 0.81f},
        {music + u"Paper Kites.ogg", 1, old + u"paper kites (live).mp3", 2, 0.78f, 0.76f, 0.31f},
        {music + u"Gears/Slow Engine.m4a", 3, old + u"slow engine.wma", 4, 0.0f, 0.99f, -1.0f},
    };
    for (const PairRecord& pair : pairs) {
        view->Sink().AddPair(pair);
    }
    QCoreApplication::sendPostedEvents(view);
    PathSet marked;
    marked.insert(music + u"Singles/03 Harbour Lights.mp3");
    marked.insert(old + u"slow engine.wma");
    view->Sink().SetMark(marked, true);
    view->SelectRows({4, 5}, 5);
    host.setGeometry(40, 40, 1500, 330);
    host.show();
    view->List()->setFocus();
    QApplication::processEvents();
    renderer.SaveComposite(host, {}, QStringLiteral("results"));

    QMenu menu;
    RenderMenu(menu, CResGenerator::CreateResultsMenu(false, 2, 1, 2, 2).items, nullptr);
    const QRect row = view->List()->visualRect(view->List()->model()->index(5, 0));
    menu.popup(view->List()->viewport()->mapToGlobal(row.center()));
    QApplication::processEvents();
    renderer.SaveComposite(host, {&menu}, QStringLiteral("results-menu"));
    menu.hide();

    QMenu chooser;
    RenderMenu(chooser, ColumnChooserMenu(CResultsHeaderColumns(*view->List()->header())).items, nullptr);
    chooser.popup(view->List()->header()->mapToGlobal(QPoint(420, 10)));
    QApplication::processEvents();
    renderer.SaveComposite(host, {&chooser}, QStringLiteral("results-columns"));
    chooser.hide();

    host.setGeometry(40, 40, 640, 300);
    QApplication::processEvents();
    renderer.SaveComposite(host, {}, QStringLiteral("results-narrow"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kes-screens OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir languages;
    WriteSampleLanguages(languages.path());
    CTranslator::InitAt(languages.path().toStdString());
    CTranslator::SetLanguage(u"English");

    Renderer renderer(folder);
    RenderMenuBar(renderer);
    RenderPopups(renderer);
    RenderImages(renderer);
    RenderResults(renderer);
    const bool analysis =
        RenderAnalysis([&renderer](QWidget& window, const std::vector<QWidget*>& popups,
                                   const QString& name) { renderer.SaveComposite(window, popups, name); });
    return renderer.Failed() || !analysis ? 1 : 0;
}
