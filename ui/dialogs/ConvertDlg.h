#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

// Asks for the pattern of a conversion between file names and tags, offering the direction's history
// (most recent first). Interface thread only.
class CConvertDlg : public QDialog {
public:
    enum class Direction { NameToTags, TagsToName };

    CConvertDlg(Direction direction, const std::vector<std::u16string>& history, QWidget* parent);

    // The box's text without blanks at either end, after OK.
    const std::u16string& Pattern() const { return m_pattern; }

    void accept() override;

private:
    QComboBox* m_box = nullptr;
    std::u16string m_pattern;
};
