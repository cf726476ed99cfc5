/*
 * Builds the analysis tab's pictures from a real run. It has ffmpeg make the sample files in a
 * temporary folder, runs the engine over them into a CAnalysisView's sink, and waits until every
 * sample is a row. It then marks one row, selects another and hands the host window to `save` in
 * several states: plain, with the popup menu, with the fields menu, sorted by file and narrow. The
 * menus are built from the same generators the view uses and are placed over the list so they
 * appear in the pictures beside the window.
 */
#include "ui/screens/AnalysisScreens.h"

#include "platform/Text.h"
#include "ui/MenuRenderer.h"
#include "ui/PostRegistry.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/analysis/AnalysisFields.h"
#include "ui/results/ResultsHeader.h"
#include "ui/screens/AnalysisSamples.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

namespace {

// The engine reports full paths under the temporary folder, so a sample's row is found by the end
// of its UTF-8 path; -1 when no record ends with `name`.
int32_t RowOf(const CAnalysisModel& model, const char* name) {
    for (int32_t row = 0; row < model.RowCount(); ++row) {
        if (kes::Utf16ToUtf8(model.Record(row).path).ends_with(name)) {
            return row;
        }
    }
    return -1;
}

} // namespace

bool RenderAnalysis(const std::function<void(QWidget&, const std::vector<QWidget*>&, const QString&)>& save) {
    // The folder and every sample made in it are removed when `program` leaves scope, which is
    // after the inner block has torn down the view.
    QTemporaryDir program(QDir::tempPath() + QStringLiteral("/kes-XXXXXX"));
    const QString music = program.path() + QStringLiteral("/Music");
    if (!QDir().mkpath(music) || !MakeAnalysisSamples(music.toStdString())) {
        std::fprintf(stderr, "cannot make the analysis samples with ffmpeg\n");
        return false;
    }

    bool analysed = false;
    {
        CPostRegistry registry;
        QMainWindow host;
        host.setWindowTitle(QStringLiteral("Kestrovane"));
        // Once it becomes the central widget, the host owns the view, so the view is deleted with
        // the host at the end of this block.
        auto* view = new CAnalysisView(registry, AnalysisViewServices{});
        host.setCentralWidget(view);
        const auto files = static_cast<int32_t>(AnalysisSamples().size());
        analysed = AnalyseWithEngine(music.toStdString(), files, view->Sink(),
                                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
        // Records reach the view as posted events; delivering the rest now makes the row count
        // final before it is compared with the number of samples.
        QCoreApplication::sendPostedEvents(view);
        analysed = analysed && view->Model().RowCount() == files;
        if (analysed) {
            const int32_t mono = RowOf(view->Model(), "Mono 22 kHz copy.mp3");
            // One row is marked and a different row is selected, so the picture shows both states
            // side by side.
            view->Sink().ToggleMarks({mono});
            const int32_t selected = RowOf(view->Model(), "Low-passed copy.mp3");
            view->SelectRows({selected}, selected);
            host.setGeometry(40, 40, 1480, 260);
            host.show();
            view->List()->setFocus();
            QApplication::processEvents();
            save(host, {}, QStringLiteral("analysis"));

            QMenu menu;
            RenderMenu(menu, CResGenerator::CreateAnalysisMenu(false, 1, 1).items, nullptr);
            // The popup opens at the centre of the selected row, where a right-click on that row
            // would place it.
            const QRect row = view->List()->visualRect(view->List()->model()->index(selected, 0));
            menu.popup(view->List()->viewport()->mapToGlobal(row.center()));
            QApplication::processEvents();
            save(host, {&menu}, QStringLiteral("analysis-menu"));
            menu.hide();

            QMenu fields;
            RenderMenu(fields, AnalysisFieldsMenu(CResultsHeaderColumns(*view->List()->header())).items,
                       nullptr);
            // The fields menu opens at a point 520 pixels into the header and 10 down, over the
            // column titles.
            fields.popup(view->List()->header()->mapToGlobal(QPoint(520, 10)));
            QApplication::processEvents();
            save(host, {&fields}, QStringLiteral("analysis-fields"));
            fields.hide();

            // Clicking the file column's header sorts the list by file for the next picture.
            view->ClickHeader(kFieldFile);
            QApplication::processEvents();
            save(host, {}, QStringLiteral("analysis-sorted"));

            // Only the width changes, from 1480 to 700, to show how the columns give way.
            host.setGeometry(40, 40, 700, 260);
            QApplication::processEvents();
            save(host, {}, QStringLiteral("analysis-narrow"));
        }
    }
    if (!analysed) {
        std::fprintf(stderr, "the analysis of the samples did not finish\n");
    }
    return analysed;
}
