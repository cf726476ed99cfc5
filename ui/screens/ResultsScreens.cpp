// The results tab with sample pairs, for scripts/screens.sh.
#include "ui/screens/ResultsScreens.h"

#include "ui/MenuRenderer.h"
#include "ui/PostRegistry.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/results/ResultsCells.h"
#include "ui/results/ResultsHeader.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTreeView>

namespace {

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
} // namespace

void RenderResults(const std::function<void(QWidget&, const std::vector<QWidget*>&, const QString&)>& save) {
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
    save(host, {}, QStringLiteral("results"));

    QMenu menu;
    RenderMenu(menu, CResGenerator::CreateResultsMenu(false, 2, 1, 2, 2).items, nullptr);
    const QRect row = view->List()->visualRect(view->List()->model()->index(5, 0));
    menu.popup(view->List()->viewport()->mapToGlobal(row.center()));
    QApplication::processEvents();
    save(host, {&menu}, QStringLiteral("results-menu"));
    menu.hide();

    QMenu chooser;
    RenderMenu(chooser, ColumnChooserMenu(CResultsHeaderColumns(*view->List()->header())).items, nullptr);
    chooser.popup(view->List()->header()->mapToGlobal(QPoint(420, 10)));
    QApplication::processEvents();
    save(host, {&chooser}, QStringLiteral("results-columns"));
    chooser.hide();

    host.setGeometry(40, 40, 640, 300);
    QApplication::processEvents();
    save(host, {}, QStringLiteral("results-narrow"));
}
