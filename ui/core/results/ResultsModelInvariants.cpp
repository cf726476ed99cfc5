// The results model's self-check, which the tests run after every operation.
#include "ui/core/results/ResultsModel.h"

#include <sstream>

// Checks every row once, then each pair, each mark and each indexed group, and writes one "...; "
// clause for each broken rule. A failed check does not stop the walk, so one call reports every
// failure it finds. An empty result means every check held.
std::string CResultsModel::CheckInvariants() const {
    std::ostringstream broken;
    size_t pairRows = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ResultRow& row = m_rows[i];
        // The row is skipped after it is reported, because every later check on it dereferences
        // row.group.
        if (row.group == nullptr) {
            broken << "row " << i << " has no group; ";
            continue;
        }
        // A header row's mark follows its group's key file. A pair row's mark follows the partner
        // file, the one on the far side of its reference.
        if (row.marked != IsMarked(row.IsHeader() ? row.group->keyPath : row.ref->Partner())) {
            broken << "row " << i << " disagrees with its file's mark; ";
        }
        if (row.IsHeader()) {
            const ResultGroup& group = *row.group;
            if (group.headerRow != static_cast<int32_t>(i)) {
                broken << "group header row " << group.headerRow << " is at " << i << "; ";
            }
            // A group's pair rows must directly follow its header. For example, a header at row 4
            // with pairCount 3 must own rows 5, 6 and 7.
            for (int32_t k = 1; k <= group.pairCount; ++k) {
                const size_t at = i + static_cast<size_t>(k);
                if (at >= m_rows.size() || m_rows[at].IsHeader() || m_rows[at].group != &group) {
                    broken << "group at " << i << " does not own row " << at << "; ";
                }
            }
            const auto it = m_groups.find(group.keyPath);
            if (it == m_groups.end() || &it->second != &group) {
                broken << "group at " << i << " is not indexed; ";
            }
        } else {
            ++pairRows;
            // pair->row is the pair's back link to its row, so a pair and its row must point at
            // each other.
            if (row.ref->pair->row != static_cast<int32_t>(i)) {
                broken << "pair of row " << i << " says row " << row.ref->pair->row << "; ";
            }
            if (row.ref->Own() != row.group->keyPath) {
                broken << "row " << i << " does not refer to its group's key; ";
            }
        }
    }
    if (pairRows != m_pairs.size()) {
        broken << pairRows << " pair rows for " << m_pairs.size() << " pairs; ";
    }
    // Each pair is reached through two references, one keyed from each of its paths.
    if (m_refs.size() != 2 * m_pairs.size()) {
        broken << m_refs.size() << " references for " << m_pairs.size() << " pairs; ";
    }
    for (const ResultPair& pair : m_pairs) {
        if (pair.path1 == pair.path2) {
            broken << "a pair joins a file with itself; ";
        }
        const auto one = m_refs.find(RefKey{pair.path1, pair.path2});
        const auto two = m_refs.find(RefKey{pair.path2, pair.path1});
        // The reference keyed (path1, path2) must have side set, and the reversed one must not.
        // Both must lead to this very pair.
        if (one == m_refs.end() || two == m_refs.end() || &*one->second.pair != &pair ||
            &*two->second.pair != &pair || !one->second.side || two->second.side) {
            broken << "a pair lacks its two references; ";
        }
        if (pair.row < 0 || pair.row >= RowCount() || m_rows[static_cast<size_t>(pair.row)].IsHeader() ||
            &*m_rows[static_cast<size_t>(pair.row)].ref->pair != &pair) {
            broken << "a pair's row field is wrong; ";
        }
    }
    for (const std::u16string& file : m_marked) {
        if (!HasFile(file)) {
            broken << "a mark stays for a file without rows; ";
        }
    }
    // Each group accounts for its header plus its pair rows. The sum over the index must therefore
    // equal the row count.
    size_t groupRows = 0;
    for (const auto& [key, group] : m_groups) {
        groupRows += 1 + static_cast<size_t>(group.pairCount);
        if (group.pairCount < 1) {
            broken << "an empty group stays; ";
        }
    }
    if (groupRows != m_rows.size()) {
        broken << "groups count " << groupRows << " rows of " << m_rows.size() << "; ";
    }
    return broken.str();
}
