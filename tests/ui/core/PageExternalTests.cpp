// The pages' `external` object: names, links and what each call may do.
#include "platform/Text.h"
#include "ui/core/PageExternal.h"

#include <gtest/gtest.h>

namespace {

TEST(PageExternalTest, NamesAreExact) {
    EXPECT_EQ(ExternalIdOfName(u"onok"), kExternalOnOk);
    EXPECT_EQ(ExternalIdOfName(u"oncancel"), kExternalOnCancel);
    EXPECT_EQ(ExternalIdOfName(u"go"), kExternalGo);
    // Matching is exact: case, a trailing space and an empty name all fall to kExternalUnknown, as
    // does any name other than the three above.
    for (const char16_t* name : {u"OnOk", u"GO", u"onok ", u"", u"navigate"}) {
        EXPECT_EQ(ExternalIdOfName(name), kExternalUnknown);
    }
}

TEST(PageExternalTest, LinksToOutcomes) {
    struct Case {
        const char16_t* link;
        PageAction action;
        const char16_t* address;
    };
    // Each row is parsed and then dispatched; the address is expected empty whenever the action is
    // not Open, and an address that opens keeps its letter case as written.
    const Case cases[] = {
        {u"external:onok", PageAction::Ok, u""},
        {u"external:oncancel", PageAction::Cancel, u""},
        {u"external:OnOk", PageAction::None, u""},
        // go opens with exactly one argument.
        {u"external:go", PageAction::None, u""},
        {u"external:go?https%3A%2F%2Fwww.kestrovane.com%2Ffaq", PageAction::Open,
         u"https://www.kestrovane.com/faq"},
        {u"external:go?https://a.example/&https://b.example/", PageAction::None, u""},
        {u"external:go?mailto%3Asupport%40kestrovane.com", PageAction::Open,
         u"mailto:support@kestrovane.com"},
        {u"external:go?HTTP://A.EXAMPLE/", PageAction::Open, u"HTTP://A.EXAMPLE/"},
        // Anything but a web or mail address stays closed.
        {u"external:go?file%3A%2F%2F%2Fetc%2Fpasswd", PageAction::None, u""},
        {u"external:go?%2Fusr%2Fbin%2Fxterm", PageAction::None, u""},
        {u"external:go?javascript%3Aalert(1)", PageAction::None, u""},
        {u"external:go?https%3A%2F%2Fa.example%2F%20--x", PageAction::None, u""},
        {u"external:go?http%3Anohost", PageAction::None, u""},
        {u"external:go?", PageAction::None, u""},
        {u"external:go?https%3A%2F%2Fa.example%2F%E2%82%AC", PageAction::Open, u"https://a.example/\u20AC"},
    };
    for (const Case& c : cases) {
        const auto call = ParseExternalLink(c.link);
        // Streaming the pointer difference prints the row's index, so a failing row can be found
        // in the table.
        ASSERT_TRUE(call.has_value()) << (&c - cases);
        const PageOutcome outcome = DispatchExternal(*call);
        EXPECT_EQ(outcome.action, c.action) << (&c - cases);
        EXPECT_EQ(outcome.address, c.address);
    }
    // Not the page's object, or broken escapes: no call at all.
    for (const char16_t* link : {u"https://a.example/", u"external", u"external:go?%4", u"external:go?%zz"}) {
        // These fail parsing itself rather than dispatch: no "external:" prefix, or a percent
        // escape that is cut short or holds non-hex digits.
        EXPECT_FALSE(ParseExternalLink(link).has_value());
    }
}

TEST(PageExternalTest, AGoLinkCarriesAnyAddressThroughTheLink) {
    for (const char16_t* address :
         {u"https://www.kestrovane.com/faq", u"https://a.example/find?q=a b&x=%41#top",
          u"mailto:support+x@a.example", u"https://a.example/caf\u00E9/\u266B", u""}) {
        // Building a go link and parsing it back must return the address unchanged as the single
        // argument, including spaces, &, %, #, non-ASCII characters and the empty address.
        const auto call = ParseExternalLink(ExternalGoLink(address));
        ASSERT_TRUE(call.has_value()) << kes::Utf16ToUtf8(address);
        EXPECT_EQ(call->id, kExternalGo);
        EXPECT_EQ(call->arguments, std::vector<std::u16string>{address});
    }
    // Pins the exact escaping, so ':' and '@' must be escaped and not merely survive the round
    // trip.
    EXPECT_EQ(ExternalGoLink(u"mailto:a@b.example"), u"external:go?mailto%3Aa%40b.example");
}

TEST(PageExternalTest, FieldsAreFilledEscapedAndUnknownOnesKept) {
    // Both values hold characters that HTML escaping must change: &, double quotes and angle
    // brackets.
    const std::vector<PageField> fields = {{u"site", u"https://a.example/?a=1&b=\"2\""},
                                           {u"mail", u"<me@a.example>"}};
    struct Case {
        const char16_t* page;
        const char16_t* filled;
    };
    // A known {{name}} is replaced by its escaped value at every place it occurs; unknown names
    // and an unclosed brace stay as written.
    const Case cases[] = {
        {u"<a href=\"{{site}}\">{{mail}}</a>",
         u"<a href=\"https://a.example/?a=1&amp;b=&quot;2&quot;\">&lt;me@a.example&gt;</a>"},
        {u"{{site}}{{site}}",
         u"https://a.example/?a=1&amp;b=&quot;2&quot;https://a.example/?a=1&amp;b=&quot;2&quot;"},
        {u"{{other}} and {{mail", u"{{other}} and {{mail"},
        {u"{{mail}}", u"&lt;me@a.example&gt;"},
        {u"no fields", u"no fields"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        // The page is printed as UTF-8 so a failure names its case.
        EXPECT_EQ(FillPageFields(c.page, fields), c.filled) << kes::Utf16ToUtf8(c.page);
    }
}

} // namespace
