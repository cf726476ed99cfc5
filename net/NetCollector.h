#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

// One answer as the interface shows it.
struct NetAnswer {
    uint32_t votes = 0;
    std::u16string artist;
    std::u16string title;
    std::u16string album;

    bool operator==(const NetAnswer&) const = default;
};

// Every search this node sent and every distinct answer that came back, for the whole run. Identical
// answers count as votes for one entry; the entry that first reached the highest count is the best.
// Searches are registered on worker threads, answers added on the network thread, cells read on the
// interface thread; one lock, taken for each whole call and innermost.
class CNetCollector {
public:
    HResult Register(uint32_t requestId, std::u16string_view query);
    HResult Add(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                std::u16string_view album);

    // The network view's cell: row 0 is the newest search. Columns: 0 number (oldest is 1), 1 query,
    // 2 artist, 3 title, 4 album of the best answer, 5 answer count with the best answer's votes.
    HResult GetItem(std::u16string& text, size_t row, int column) const;
    // Appends every answer of the search in `row`, ordered by artist, title, album. E_FAIL without an
    // entry when the search has no answers.
    HResult Fill(size_t row, std::vector<NetAnswer>& answers) const;

    size_t Count() const;
    // The id of the newest search for `query`; false when there is none.
    bool FindRequestId(std::u16string_view query, uint32_t& requestId) const;

private:
    struct AnswerEntry {
        uint32_t votes = 0;
    };
    // Request id, then artist, title, album: an ordinal order of code units.
    using AnswerKey = std::tuple<uint32_t, std::u16string, std::u16string, std::u16string>;
    using AnswerMap = std::map<AnswerKey, AnswerEntry>;

    struct FindRequest {
        uint32_t requestId = 0;
        std::u16string query;
        int32_t time = 0;
        const AnswerMap::value_type* best = nullptr;
        uint32_t answerCount = 0;
    };

    const FindRequest* RowLocked(size_t row) const;

    mutable std::mutex m_lock;
    std::map<uint32_t, FindRequest> m_requests;
    AnswerMap m_answers;
    std::vector<const FindRequest*> m_order; // registration order
};
