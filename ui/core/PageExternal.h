#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The `external` object that the program's own pages call. A page reaches it through links of the form
// "external:NAME" or "external:NAME?ARG&ARG..." with each argument percent-encoded; every link goes
// through DispatchExternal and nothing else acts on it.

inline constexpr int32_t kExternalOnOk = 10000;
inline constexpr int32_t kExternalOnCancel = 10001;
inline constexpr int32_t kExternalGo = 10002;
inline constexpr int32_t kExternalUnknown = -1;

// "onok", "oncancel" and "go", compared exactly (case matters); any other name is unknown.
int32_t ExternalIdOfName(std::u16string_view name);

struct ExternalCall {
    int32_t id = kExternalUnknown;
    std::vector<std::u16string> arguments;
};

// The call a link names; none for a link that is not an "external:" one or is badly encoded.
std::optional<ExternalCall> ParseExternalLink(std::u16string_view link);

enum class PageAction { None, Ok, Cancel, Open };
struct PageOutcome {
    PageAction action = PageAction::None;
    std::u16string address; // for Open
};

// onok and oncancel end the page's dialog; go with exactly one argument opens it when it is an address
// the desktop may open; anything else does nothing.
PageOutcome DispatchExternal(const ExternalCall& call);

// An http, https or mailto address (scheme letters in any case), without control characters or blanks.
bool IsOpenableAddress(std::u16string_view address);

// The link by which a page opens `address`: "external:go?" and the address percent-encoded, so that
// ParseExternalLink gives it back whatever characters it holds.
std::u16string ExternalGoLink(std::u16string_view address);

// A value that the program puts into one of its pages where the page says "{{name}}".
struct PageField {
    std::u16string_view name;
    std::u16string value;
};

// `page` with every "{{name}}" of `fields` replaced by its value, escaped for HTML text and attributes;
// other text, unknown names included, stays as it is.
std::u16string FillPageFields(std::u16string_view page, const std::vector<PageField>& fields);
