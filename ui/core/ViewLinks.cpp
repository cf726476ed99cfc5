#include "ui/core/ViewLinks.h"

#include "ui/core/FrameNetwork.h"

namespace {

// An end that is not plugged receives nothing.
template <typename End, typename... Args> void Tell(const End& end, const Args&... args) {
    if (end) {
        end(args...);
    }
}

} // namespace

CViewLinks::CViewLinks(IFrameNetwork& network, std::function<void()> saveLists)
    : m_network(network), m_saveLists(std::move(saveLists)) {}

FolderLinks CViewLinks::Folders() {
    FolderLinks links;
    links.networkWorking = [this] { return m_ends.networkWorking && m_ends.networkWorking(); };
    links.findInNetwork = [this](const std::u16string& path) { m_network.QueueSearch(path); };
    // A delete or rename in the file list: the results drop the rows, the state on disk follows.
    links.filesGone = [this](const GoneFiles& gone) {
        Tell(m_ends.resultsGone, gone);
        Tell(m_ends.filesRemoved);
    };
    links.ownChanges = OwnChanges();
    return links;
}

OwnChangesSink CViewLinks::OwnChanges() {
    return [this](const COwnChanges& changes) {
        Tell(m_ends.resultsOwnChanges, changes);
        Tell(m_ends.analysisOwnChanges, changes);
    };
}

ReportLinks CViewLinks::Results() {
    ReportLinks links;
    // A search goes out only with a valid signed record: peers drop requests of an unknown sender.
    links.networkReady = [this] { return m_network.GetStanding().signedValid; };
    links.findInNetwork = [this](const std::u16string& path) { m_network.QueueSearch(path); };
    links.filesChanged = [this](const GoneFiles& gone, const std::u16string& target) {
        FilesChanged(gone, target);
    };
    links.ignored = [this] { Ignored(); };
    links.ownChanges = [this](const COwnChanges& changes) { Tell(m_ends.analysisOwnChanges, changes); };
    return links;
}

ReportLinks CViewLinks::Analysis() {
    ReportLinks links = Results();
    // The results hold pairs of the same files: they drop them as well.
    links.filesChanged = [this](const GoneFiles& gone, const std::u16string& target) {
        Tell(m_ends.resultsGone, gone);
        FilesChanged(gone, target);
    };
    links.ownChanges = [this](const COwnChanges& changes) { Tell(m_ends.resultsOwnChanges, changes); };
    return links;
}

std::function<NetStanding()> CViewLinks::NetworkStanding() {
    return [this] { return m_ends.standing ? m_ends.standing() : m_network.GetStanding(); };
}

void CViewLinks::FilesChanged(const GoneFiles& gone, const std::u16string& target) {
    // What the report tabs delete or move shows in the folders tab at once.
    Tell(m_ends.foldersChanged, gone, target);
    Tell(m_ends.filesRemoved);
}

void CViewLinks::Ignored() {
    // An ignore lasts from the moment it is made: the lists now, the state (without the rows) with it.
    Tell(m_saveLists);
    Tell(m_ends.filesRemoved);
}
