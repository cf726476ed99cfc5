#pragma once

#include "net/NetCollector.h"
#include "ui/core/NetStanding.h"
#include "ui/core/OwnChanges.h"

#include <QAbstractTableModel>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class IFrameNetwork;
class QLabel;

using StandingSource = std::function<NetStanding()>;

// The node's standing in the peer network, painted from the right: rating, peers, state, requests.
class CNetHeaderPane : public QWidget {
public:
    CNetHeaderPane(StandingSource standing, QWidget* parent);
    QSize sizeHint() const override;
    void SetStandingSource(StandingSource standing) { m_standing = std::move(standing); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StandingSource m_standing;
};

// The own searches, newest first, as the collector holds them. The row count follows the collector only
// when Sync is called, so rows never change under the view between two refreshes.
class CNetListModel : public QAbstractTableModel {
public:
    explicit CNetListModel(CNetCollector& collector, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Takes the collector's count; the old count when it changed, else none (texts may still have).
    std::optional<size_t> Sync();
    void Retranslate();

private:
    CNetCollector& m_collector;
    size_t m_count = 0;
};

// A list whose columns keep their first widths' proportions over the list's width.
class CAutoSizeListCtrl : public QTreeView {
public:
    explicit CAutoSizeListCtrl(QWidget* parent);
    // Called for the context menu, with whether the keyboard asked for it and the pointer's position.
    void SetMenuHandler(std::function<void(bool keyboard, const QPoint& globalPosition)> handler) {
        m_menu = std::move(handler);
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<int32_t> m_initial;
    std::function<void(bool, const QPoint&)> m_menu;
};

// The network tab: the header pane over the list of the own searches. Activating a row opens its answers.
// Interface thread only; Refresh is called for every network message.
class CNetworkView : public QWidget {
public:
    using AnswersOpener = std::function<void(const std::u16string& path, std::vector<NetAnswer> answers)>;

    CNetworkView(IFrameNetwork& network, QWidget* parent);

    // Repaints the header and brings the list up to the collector, the selection following its search.
    void Refresh();
    void Retranslate();
    // Opens the answers of a row; nothing for a row without answers.
    void OpenAnswers(size_t row);
    // The row's answers go here instead of the answers dialog (tests).
    void SetAnswersOpener(AnswersOpener opener) { m_opener = std::move(opener); }
    // Where the answers dialog's tag writes are told.
    void SetOwnChanges(OwnChangesSink told) { m_ownChanges = std::move(told); }
    // The context menu for the focused row at a screen position; no menu without a focused search.
    bool ShowContextMenu(const QPoint& screenPosition);
    // Where a menu asked for from the keyboard opens: at the focused row, near its left edge.
    std::optional<QPoint> KeyboardMenuPoint() const;
    // The standing comes from here instead of the node (the frame adds its own resend).
    void SetStandingSource(StandingSource standing);

    CNetHeaderPane* Header() const { return m_header; }
    // Why the node is not working and when it tries again; hidden when all is well.
    QLabel* Issue() const { return m_issue; }
    CAutoSizeListCtrl* List() const { return m_list; }

private:
    IFrameNetwork& m_network;
    CNetHeaderPane* m_header = nullptr;
    QLabel* m_issue = nullptr;
    CAutoSizeListCtrl* m_list = nullptr;
    StandingSource m_standing;
    CNetListModel* m_model = nullptr;
    AnswersOpener m_opener;
    OwnChangesSink m_ownChanges;
};
