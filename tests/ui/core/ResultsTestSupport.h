#pragma once

#include "platform/MessagePoster.h"
#include "ui/core/results/RemovalCheck.h"
#include "ui/core/results/ResultsModel.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Details served from a table; a file not in the table cannot be read.
class FakeDetails final : public IFileDetailsReader {
public:
    bool Read(ResultFileInfo& info) override {
        ++reads;
        const auto it = files.find(info.path);
        if (it == files.end()) {
            return false;
        }
        const std::u16string path = info.path;
        info = it->second;
        info.path = path;
        SplitResultPath(info);
        return true;
    }

    void Add(const std::u16string& path, uint32_t bitrate, uint32_t size = 0, uint32_t duration = 0,
             std::u16string artist = {}, std::u16string title = {}, std::u16string album = {}) {
        ResultFileInfo info;
        info.bitrate = bitrate;
        info.size = size;
        info.duration = duration;
        info.artist = std::move(artist);
        info.title = std::move(title);
        info.album = std::move(album);
        files[path] = info;
    }

    std::map<std::u16string, ResultFileInfo> files;
    int reads = 0;
};

// A disk made up by the test: every path is a file of its own, unless it is gone (or cannot be read), is
// another name of a file (`names`), was replaced since the scan (`replaced`: another inode), or was
// rewritten in place with its size and write time kept (`touched`: only the change time tells).
class FakeDisk final : public IFileProbe {
public:
    std::optional<FileOnDisk> Look(const std::u16string& path) const override {
        if (gone.count(path) != 0) {
            return std::nullopt;
        }
        const auto alias = names.find(path);
        const std::u16string& file = alias != names.end() ? alias->second : path;
        FileOnDisk found;
        found.device = 1;
        found.inode = std::hash<std::u16string>()(file) | 1;
        if (replaced.count(path) != 0) {
            found.inode += 2;
        }
        found.changeTime = touched.count(path) != 0 ? 2 : 1;
        return found;
    }

    std::set<std::u16string> gone;
    std::set<std::u16string> replaced;
    std::set<std::u16string> touched;
    std::map<std::u16string, std::u16string> names;
};

// What a scan saw of `path` when it looks as `probe` shows it now.
inline FileStamp StampFrom(const IFileProbe& probe, const std::u16string& path) {
    const std::optional<FileOnDisk> file = probe.Look(path);
    return file ? FileStamp(*file) : FileStamp{};
}

// The scan of a pair as a compare scan with every method at the default sensitivities reports it, the
// files as `probe` shows them now.
inline PairScan ScanOf(const IFileProbe& probe, const std::u16string& a, const std::u16string& b,
                       uint32_t methods = kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration) {
    return PairScan{methods, 0.75f, 0.30f, StampFrom(probe, a), StampFrom(probe, b)};
}

// The first moment of a removal of `paths`: what the user must hear before anything happens.
inline RemovalPlan PlanRemoval(const CResultsModel& model, const PathSet& paths, const IFileProbe& probe,
                               const CopyRule& rule, CRemovalCheck::ScannedNames scanned = {}) {
    return CRemovalCheck(model, probe, rule, std::move(scanned)).Plan(paths);
}

// Records posts; sends deliver nothing.
class RecordingPoster final : public IMessagePoster {
public:
    bool Post(PostTarget target, uint32_t message, uintptr_t, intptr_t) override {
        posts.push_back({target, message});
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }

    std::vector<std::pair<PostTarget, uint32_t>> posts;
};

inline std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The rows as text: a header row in brackets, a marked row with a '*': "[A] B C* | [D] E".
inline std::string Layout(const CResultsModel& model) {
    std::string text;
    for (int32_t i = 0; i < model.RowCount(); ++i) {
        const ResultRow& row = model.Row(i);
        if (row.IsHeader() && i > 0) {
            text += " | ";
        } else if (i > 0) {
            text += ' ';
        }
        text += row.IsHeader() ? "[" + Narrow(model.RowFile(i)) + "]" : Narrow(model.RowFile(i));
        if (row.marked) {
            text += '*';
        }
    }
    return text;
}

// A model over fake details with a helper that queues a batch and drains it, checking the invariants.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() { model.SetNotifyTarget(&poster, 7); }

    struct P {
        const char16_t* a;
        const char16_t* b;
        float tags = -1.0f;
        float content = 0.9f;
        float precise = -1.0f;
        int32_t groupA = 0;
        int32_t groupB = 0;
    };

    void Batch(const std::vector<P>& pairs) {
        for (const P& pair : pairs) {
            Queue(pair.a, pair.b, pair.content, pair.groupA, pair.groupB, pair.tags, pair.precise);
        }
        model.FlushQueue();
        ExpectSound();
    }

    // The pair's scan saw the files as `scanned` shows them at this moment.
    void Queue(std::u16string_view a, std::u16string_view b, float content = 0.9f, int32_t groupA = 0,
               int32_t groupB = 0, float tags = -1.0f, float precise = -1.0f) {
        PairRecord pair{std::u16string(a), groupA, std::u16string(b), groupB, tags, content, precise};
        pair.scan = ScanOf(*scanned, pair.path1, pair.path2, methods);
        model.AddPair(pair);
    }

    void ExpectSound() { EXPECT_EQ(model.CheckInvariants(), "") << Layout(model); }

    static PathSet Paths(std::initializer_list<const char16_t*> paths) {
        PathSet set;
        for (const char16_t* path : paths) {
            set.insert(path);
        }
        return set;
    }

    int32_t RowOf(const std::u16string& file, int occurrence = 0) const {
        for (int32_t i = 0; i < model.RowCount(); ++i) {
            if (model.RowFile(i) == file && occurrence-- == 0) {
                return i;
            }
        }
        return -1;
    }

    FakeDetails details;
    RecordingPoster poster;
    CResultsModel model{details};
    FakeDisk disk;
    // What the pairs queued from now on say their scan saw, and what it compared.
    const IFileProbe* scanned = &disk;
    uint32_t methods = kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration;
};
