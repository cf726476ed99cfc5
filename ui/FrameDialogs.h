#pragma once

#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/core/NetStanding.h"
#include "ui/core/UpdateCheck.h"

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

class CEngine;
class CPostRegistry;
class QMessageBox;
class QWidget;

// The dialogs and tool windows that the main frame opens, so the frame can be built and tested before
// they exist and without them. Interface thread only; each modal dialog runs over `parent`.
class IFrameDialogs {
public:
    virtual ~IFrameDialogs() = default;

    // The options sheet; true when it ended with OK (it has then written the settings).
    virtual bool ShowOptions(QWidget* parent) = 0;
    virtual void ShowAbout(QWidget* parent) = 0;
    // The update dialog; with `resultKnown` it shows the newer version that the automatic check found.
    virtual void ShowUpdate(QWidget* parent, bool resultKnown) = 0;
    // Starts the automatic update check, which posts WM_UPDATECHECKED to `target`; null when none runs.
    virtual std::unique_ptr<IUpdateCheck> StartUpdateCheck(IMessagePoster& poster, PostTarget target,
                                                           bool firstCheck) = 0;
    virtual void ShowWelcome(QWidget* parent) = 0;
    // The network join dialog; true when it ended with OK (it has then written the network settings).
    virtual bool ShowNetJoin(QWidget* parent) = 0;
    virtual void ShowNetStatus(QWidget* parent, const NetStanding& standing) = 0;
    // The warning that the servers speak a newer protocol: this version cannot take part any more.
    virtual void ShowProtocolChanged(QWidget* parent) = 0;
    // Which files "Find in network" could not search for, and why. Not modal: files that miss while it is
    // shown join the box that is open.
    virtual void ShowSearchMisses(QWidget* parent, const std::vector<SearchMiss>& misses) = 0;
    // Opens a spectrum window for the file; a failure code when it cannot be made.
    virtual HResult ShowSpectrum(QWidget* parent, const std::u16string& path) = 0;
};

// The warning that ShowProtocolChanged runs, not yet shown.
std::unique_ptr<QMessageBox> MakeProtocolChangedBox(QWidget* parent);
// The box that ShowSearchMisses shows, not yet shown.
std::unique_ptr<QMessageBox> MakeSearchMissBox(QWidget* parent, const std::vector<SearchMiss>& misses);

// The program's dialogs.
class CProgramDialogs final : public IFrameDialogs {
public:
    // `engine` outlives the frame and so these dialogs: the options sheet clears its cache. The update
    // dialog receives its result through `registry`, which outlives the dialogs too.
    CProgramDialogs(CEngine& engine, CPostRegistry& registry) : m_engine(engine), m_registry(registry) {}

    bool ShowOptions(QWidget* parent) override;
    void ShowAbout(QWidget* parent) override;
    void ShowUpdate(QWidget* parent, bool resultKnown) override;
    std::unique_ptr<IUpdateCheck> StartUpdateCheck(IMessagePoster& poster, PostTarget target,
                                                   bool firstCheck) override;
    void ShowWelcome(QWidget* parent) override;
    bool ShowNetJoin(QWidget* parent) override;
    void ShowNetStatus(QWidget* parent, const NetStanding& standing) override;
    void ShowProtocolChanged(QWidget* parent) override;
    void ShowSearchMisses(QWidget* parent, const std::vector<SearchMiss>& misses) override;
    // A spectrum window of its own, over the frame; E_FAIL when its computation cannot start.
    HResult ShowSpectrum(QWidget* parent, const std::u16string& path) override;

private:
    CEngine& m_engine;
    CPostRegistry& m_registry;
    QPointer<QMessageBox> m_searchMissBox;
    std::vector<SearchMiss> m_searchMisses; // what the open box lists
};
