/*
 * Turns a list of failed saves into one message. At exit it starts with a heading, then has one
 * line per problem with the translated file name and the error text, then a closing hint chosen by
 * whether the program is exiting.
 */
#include "ui/core/SaveProblemsText.h"

#include "app/Translator.h"
#include "ui/core/FileList.h"

namespace {

const char16_t* WhatKey(SavedFile file) {
    switch (file) {
    case SavedFile::State:
        return u"SAVE_FAILED_STATE";
    case SavedFile::Cache:
        return u"SAVE_FAILED_CACHE";
    case SavedFile::Ignores:
        return u"SAVE_FAILED_IGNORES";
    case SavedFile::AnalysisIgnores:
        return u"SAVE_FAILED_ANALYSIS_IGNORES";
    case SavedFile::Skips:
        return u"SAVE_FAILED_SKIPS";
    }
    // Reached only for a value outside the listed cases, which is reported as the state file.
    return u"SAVE_FAILED_STATE";
}

} // namespace

std::u16string SaveProblemsText(const std::vector<SaveProblem>& problems, bool atExit) {
    if (problems.empty()) {
        return {};
    }
    // Example: at exit with two problems, the text is the heading, a blank line, two "what:
    // reason." lines, a blank line, then the exit hint.
    std::u16string text = atExit ? std::u16string(Translate(u"SAVE_FAILED_AT_EXIT")) + u"\n\n" : u"";
    for (const SaveProblem& problem : problems) {
        text += Translate(WhatKey(problem.file));
        text += u": ";
        text += ErrorText(problem.error);
        text += u".\n";
    }
    text += u"\n";
    text += Translate(atExit ? u"SAVE_FAILED_EXIT_HINT" : u"SAVE_FAILED_HINT");
    return text;
}
