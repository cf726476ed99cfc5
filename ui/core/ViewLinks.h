#pragma once

#include "ui/core/NetStanding.h"
#include "ui/core/OwnChanges.h"

#include <functional>
#include <string>
#include <vector>

class IFrameNetwork;

using GoneFiles = std::vector<std::u16string>;

// What the folders tab is made with to reach the others and the network.
struct FolderLinks {
    std::function<bool()> networkWorking;
    std::function<void(const std::u16string& path)> findInNetwork;
    std::function<void(const GoneFiles& gone)> filesGone;
    // The tag pane's writes and the Delete's removals of hard names: the results and the analysis take
    // them in.
    OwnChangesSink ownChanges;
};

// What a report tab (results, analysis) is made with to reach the others and the network.
struct ReportLinks {
    std::function<bool()> networkReady;
    std::function<void(const std::u16string& path)> findInNetwork;
    std::function<void(const GoneFiles& gone, const std::u16string& target)> filesChanged;
    std::function<void()> ignored;
    // What the tab's own acts did to files: the other report tab takes it in.
    OwnChangesSink ownChanges;
};

// The receiving ends, in the frame and its views; an empty member receives nothing.
struct TabEnds {
    // The results tab drops the rows of files that went.
    std::function<void(const GoneFiles& gone)> resultsGone;
    // The folders tab shows files that went, or moved to `target` (empty for a delete or rename).
    std::function<void(const GoneFiles& gone, const std::u16string& target)> foldersChanged;
    // The results and the analysis take in what the program's own acts did to files.
    OwnChangesSink resultsOwnChanges;
    OwnChangesSink analysisOwnChanges;
    // The frame: the user deleted, moved or ignored, and the state on disk follows.
    std::function<void()> filesRemoved;
    // The network commands: the node works, and the standing the network tab shows.
    std::function<bool()> networkWorking;
    std::function<NetStanding()> standing;
};

// Who tells whom between the main frame's tabs. Built with the program's parts (ui/Run.h); the frame makes
// its views with the links and plugs in their receiving ends as it makes them. Interface thread only.
class CViewLinks {
public:
    // `saveLists` writes the engine's ignore lists; `network` outlives this object.
    CViewLinks(IFrameNetwork& network, std::function<void()> saveLists);
    // The links it hands out point at this object.
    CViewLinks(const CViewLinks&) = delete;
    CViewLinks& operator=(const CViewLinks&) = delete;

    // The frame's views and commands; empty ends unplug them when the views go.
    void Plug(TabEnds ends) { m_ends = std::move(ends); }

    FolderLinks Folders();
    ReportLinks Results();
    ReportLinks Analysis();
    std::function<NetStanding()> NetworkStanding();
    // Both report tabs take in what the program's own acts did to files (the tag editor dialog's writes).
    OwnChangesSink OwnChanges();

private:
    void FilesChanged(const GoneFiles& gone, const std::u16string& target);
    void Ignored();

    IFrameNetwork& m_network;
    std::function<void()> m_saveLists;
    TabEnds m_ends;
};
