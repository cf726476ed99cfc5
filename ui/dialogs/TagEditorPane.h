#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/core/tags/TagConverter.h"
#include "ui/core/tags/TagPaneModel.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTaggers;
class QComboBox;

// The tag editor pane under the folders tab's file list: seven boxes that edit the tags of every selected
// file at once. The boxes only show the model's state and hand it the user's typing and choosing, so the
// combo box's own habits (keeping its index while the user types, rewriting the text when its current
// entry goes) never decide what is written. Interface thread only.
class CTagEditorPane : public QWidget {
public:
    // Over the tagger plug-ins.
    explicit CTagEditorPane(QWidget* parent = nullptr);
    // Over other tags (tests).
    CTagEditorPane(ITagAccess& tags, QWidget* parent);
    // Writes pending edits and stores the histories.
    ~CTagEditorPane() override;

    HResult AddFile(const std::u16string& path);
    void Apply();
    void ApplyAndClear();
    bool HasFiles() const { return !m_model.Files().empty(); }

    // The converter over `paths`, through the pane's taggers: names to tags when `toTags`, else tags to
    // names.
    ConvertReport Convert(bool toTags, const std::u16string& pattern,
                          const std::vector<std::u16string>& paths);

    // Where the writes over the tagger plug-ins are told (CTaggerAccess::TellWrites); writes over other
    // tags are the caller's to tell.
    void TellWrites(OwnChangesSink told);

    // Where the pane tells the user which files it could not write; a window-modal message box unless
    // set otherwise.
    void SetReportSink(std::function<void(const QString& text)> sink) { m_report = std::move(sink); }

    QComboBox& Box(int slot) const { return *m_boxes[static_cast<size_t>(slot)]; }
    const CTagPaneModel& Model() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TagPaneColumns ColumnWidths() const;
    void Create();
    void Show(int slot);
    void ShowAll();
    void Report(const std::vector<TagsLeft>& failed);

    std::unique_ptr<CTaggers> m_taggers;
    std::unique_ptr<CTaggerAccess> m_ownAccess;
    CTagPaneModel m_model;
    std::array<QComboBox*, CTagPaneModel::kSlots> m_boxes{};
    std::function<void(const QString&)> m_report;
};
