#pragma once

#include "engine/ports/StateParticipants.h"

// The comparer's file table as the state saver and loader see it: the files the interrupted compare scan
// had already compared go out as records, and come back as marks.
class CStateComparer : public IStateComparer {
public:
    HResult SaveState(CStateSaver& saver) override;
    HResult MarkFile(std::u16string_view path, int32_t group) override;
};
