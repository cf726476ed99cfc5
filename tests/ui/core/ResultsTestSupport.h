#pragma once

#include "platform/MessagePoster.h"
#include "ui/core/results/ResultsModel.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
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

    void Queue(std::u16string_view a, std::u16string_view b, float content = 0.9f, int32_t groupA = 0,
               int32_t groupB = 0, float tags = -1.0f, float precise = -1.0f) {
        model.AddPair(
            PairRecord{std::u16string(a), groupA, std::u16string(b), groupB, tags, content, precise});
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
};
