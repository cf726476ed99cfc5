// The pages' `external` object: names, links and what each call may do.
#include "ui/core/PageExternal.h"

#include <gtest/gtest.h>

namespace {

TEST(PageExternalTest, NamesAreExact) {
    EXPECT_EQ(ExternalIdOfName(u"onok"), kExternalOnOk);
    EXPECT_EQ(ExternalIdOfName(u"oncancel"), kExternalOnCancel);
    EXPECT_EQ(ExternalIdOfName(u"go"), kExternalGo);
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
        ASSERT_TRUE(call.has_value()) << (&c - cases);
        const PageOutcome outcome = DispatchExternal(*call);
        EXPECT_EQ(outcome.action, c.action) << (&c - cases);
        EXPECT_EQ(outcome.address, c.address);
    }
    // Not the page's object, or broken escapes: no call at all.
    for (const char16_t* link : {u"https://a.example/", u"external", u"external:go?%4", u"external:go?%zz"}) {
        EXPECT_FALSE(ParseExternalLink(link).has_value());
    }
}

} // namespace
