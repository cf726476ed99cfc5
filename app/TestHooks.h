#pragma once

// Hooks that only the start-up tests set, as environment variables of the program they start:
// "KES_TEST_NO_SSE" (the processor test fails), "KES_TEST_FAIL_FRAME_CREATE" (the main window's
// creation fails), "KES_TEST_CLOSE_AFTER_SHOW" (the main window closes as soon as it is shown).
// True when the variable is set to "1".
bool TestHookSet(const char* name);
