/*
 * Holds every registered search in m_requests by id, with m_order pointing at those entries in
 * registration order. Answers sit in m_answers under the request id and their three texts, each
 * entry counting its votes. Register adds a search, and Add counts an answer and moves that
 * search's best pointer when the answer gets ahead. The readers turn a view row into an m_order
 * index counted from the end. These pointers stay valid because std::map nodes do not move, and
 * the only erase removes the entry of a failed Register.
 */
#include "net/NetCollector.h"

#include "app/Logger.h"
#include "platform/Text.h"

#include <new>

namespace {

void AppendDecimal(std::u16string& text, uint32_t value) {
    text += kes::AsciiToUtf16(std::to_string(value));
}

} // namespace

HResult CNetCollector::Register(uint32_t requestId, std::u16string_view query) {
    std::lock_guard lock(m_lock);
    // A duplicate id is rejected before anything changes.
    if (m_requests.contains(requestId)) {
        LogFailure("CNetCollector::Register", 159, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    try {
        // Reserving first means push_back cannot throw once the map entry exists; the catch erases
        // the entry, so m_order never points at a removed node.
        m_order.reserve(m_order.size() + 1);
        FindRequest& request = m_requests[requestId];
        request.requestId = requestId;
        request.query = query;
        request.time = static_cast<int32_t>(std::time(nullptr));
        m_order.push_back(&request);
    } catch (const std::bad_alloc&) {
        m_requests.erase(requestId);
        LogFailure("CNetCollector::Register", 162, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HResult CNetCollector::Add(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                           std::u16string_view album) {
    std::lock_guard lock(m_lock);
    const auto request = m_requests.find(requestId);
    if (request == m_requests.end()) {
        LogFailure("CNetCollector::Add", 231, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    AnswerMap::iterator entry;
    try {
        // An identical answer returns the existing entry, so repeats become votes. The key takes
        // artist before title, unlike the parameter order.
        entry = m_answers
                    .try_emplace(AnswerKey(requestId, std::u16string(artist), std::u16string(title),
                                           std::u16string(album)))
                    .first;
    } catch (const std::bad_alloc&) {
        LogFailure("CNetCollector::Add", 237, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    FindRequest& find = request->second;
    // If the best answer has 2 votes, a rival reaching 2 does not take over, but one reaching 3
    // does.
    ++entry->second.votes;
    // Only strictly more votes take over, so among equals the first to get there stays best.
    if (find.best != &*entry && (find.best == nullptr || find.best->second.votes < entry->second.votes)) {
        find.best = &*entry;
    }
    // Every Add counts, repeats included, so answerCount is never below the best answer's votes.
    ++find.answerCount;
    return S_OK;
}

const CNetCollector::FindRequest* CNetCollector::RowLocked(size_t row) const {
    if (row >= m_order.size()) {
        return nullptr;
    }
    // With 5 searches, row 0 maps to m_order[4] and row 4 to m_order[0].
    return m_order[m_order.size() - 1 - row];
}

HResult CNetCollector::GetItem(std::u16string& text, size_t row, int column) const {
    text.clear();
    std::lock_guard lock(m_lock);
    const FindRequest* find = RowLocked(row);
    if (find == nullptr) {
        LogFailure("CNetCollector::GetItem", 175, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    const AnswerKey* best = find->best != nullptr ? &find->best->first : nullptr;
    switch (column) {
    case 0:
        // With 5 searches, row 0 shows 5 and row 4 shows 1.
        AppendDecimal(text, static_cast<uint32_t>(m_order.size() - row));
        break;
    case 1:
        text = find->query;
        break;
    case 2:
        if (best != nullptr) {
            // In the key, element 1 is the artist, 2 the title and 3 the album.
            text = std::get<1>(*best);
        }
        break;
    case 3:
        if (best != nullptr) {
            text = std::get<2>(*best);
        }
        break;
    case 4:
        if (best != nullptr) {
            text = std::get<3>(*best);
        }
        break;
    case 5:
        // For example, 7 answers with a best of 3 votes show as 7 (3).
        AppendDecimal(text, find->answerCount);
        if (find->best != nullptr) {
            text += u" (";
            AppendDecimal(text, find->best->second.votes);
            text += u")";
        }
        break;
    default:
        LogFailure("CNetCollector::GetItem", 209, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

HResult CNetCollector::Fill(size_t row, std::vector<NetAnswer>& answers) const {
    std::lock_guard lock(m_lock);
    const FindRequest* find = RowLocked(row);
    if (find == nullptr) {
        LogFailure("CNetCollector::Fill", 254, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    if (find->answerCount == 0) {
        return E_FAIL;
    }
    const uint32_t id = find->requestId;
    // Empty strings sort before all others, so lower_bound lands on this id's first answer; the
    // loop stops at the next id. Answers are appended to what the vector already holds.
    for (auto it = m_answers.lower_bound(AnswerKey(id, {}, {}, {}));
         it != m_answers.end() && std::get<0>(it->first) == id; ++it) {
        answers.push_back(NetAnswer{it->second.votes, std::get<1>(it->first), std::get<2>(it->first),
                                    std::get<3>(it->first)});
    }
    return S_OK;
}

size_t CNetCollector::Count() const {
    std::lock_guard lock(m_lock);
    return m_order.size();
}

bool CNetCollector::FindRequestId(std::u16string_view query, uint32_t& requestId) const {
    std::lock_guard guard(m_lock);
    // Walks newest first, so the latest search with this query wins.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        if ((*it)->query == query) {
            requestId = (*it)->requestId;
            return true;
        }
    }
    return false;
}
