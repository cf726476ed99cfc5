#pragma once

#include "engine/ports/StateParticipants.h"

// The comparer's file table as the state saver and loader see it: the files the interrupted compare scan
// had already compared go out as records, and come back as marks.
class CComparer;

class CStateComparer : public IStateComparer {
public:
    explicit CStateComparer(CComparer& comparer) : m_comparer(comparer) {}

    HResult SaveState(CStateSaver& saver, int32_t stampedUpTo) override;
    int32_t LastStamp() override;
    HResult MarkFile(std::u16string_view path, int32_t group) override;

private:
    CComparer& m_comparer;
};
