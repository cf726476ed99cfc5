#pragma once

#include <cstdint>
#include <span>

// The main commands with the keys of their menu texts and of their longer descriptions (toolbar tooltips,
// status-bar help). Sorted by id at compile time and searched by bisection.
struct CommandRow {
    uint32_t id;
    const char16_t* textKey;
    const char16_t* descriptionKey;
};

std::span<const CommandRow> CommandRows();

// The row of `id`, or null when the id is not a main command.
const CommandRow* FindCommandRow(uint32_t id);
