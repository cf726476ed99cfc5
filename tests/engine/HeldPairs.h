#pragma once

#include "engine/ports/PairRecord.h"
#include "engine/ports/StateParticipants.h"

#include <vector>

// The pairs a results view holds, as the engine's state jobs meet them: saved in order, loaded by appending.
class HeldPairs final : public IStateResults {
public:
    HResult SaveState(IStateRecordSink& saver) override {
        for (const PairRecord& pair : pairs) {
            if (saver.AddComparePair(pair) != S_OK) {
                break;
            }
        }
        return S_OK;
    }
    HResult AddPair(const PairRecord& pair) override {
        pairs.push_back(pair);
        return S_OK;
    }
    std::vector<PairRecord> pairs;
};
