/*
 * Tests CNetCollector, which keeps one row per registered search id and tallies the answers added
 * to it. Each test registers ids, adds answers, then reads the rows back cell by cell through
 * GetItem or as grouped answers through Fill. At the end each test checks the log: it stays empty
 * when every call succeeds and gains one entry for each logged refusal.
 */
#include "net/NetCollector.h"
#include "tests/net/support/NetTestSupport.h"

namespace {

class NetCollectorTest : public NetTest {
protected:
    // Fills the out text with a marker first, so a GetItem that returns S_OK without writing the
    // cell fails the comparison.
    std::u16string Cell(size_t row, int column) {
        std::u16string text = u"stale";
        EXPECT_EQ(m_collector.GetItem(text, row, column), S_OK);
        return text;
    }
    CNetCollector m_collector;
};

struct Vote {
    const char16_t* title;
    const char16_t* artist;
    const char16_t* album;
};

TEST_F(NetCollectorTest, VotesPickTheBestAnswer) {
    const Vote a{u"Song", u"Band", u"LP"};
    const Vote b{u"Song", u"Band", u"EP"}; // differs only in album
    const Vote c{u"Other", u"Band", u"LP"};
    // Column 5 shows the total number of votes and, in brackets, the votes for the answer shown.
    // On a tie the answer added first is shown: {a, b} shows a as "2 (1)", and {a, a, b, b} shows
    // a as "4 (2)".
    const struct {
        std::vector<Vote> votes;
        const Vote* best;
        std::u16string count;
    } cases[] = {
        {{}, nullptr, u"0"},       {{a, a, a}, &a, u"3 (3)"},    {{a, b}, &a, u"2 (1)"},
        {{a, b, b}, &b, u"3 (2)"}, {{a, a, b, b}, &a, u"4 (2)"}, {{c, a, b, a}, &a, u"4 (2)"},
    };
    // Each case uses a fresh id, so earlier votes never mix in, and the newest row is row 0.
    uint32_t id = 100;
    for (const auto& t : cases) {
        ++id;
        ASSERT_EQ(m_collector.Register(id, u"/music/query.mp3"), S_OK);
        for (const Vote& v : t.votes) {
            ASSERT_EQ(m_collector.Add(id, v.title, v.artist, v.album), S_OK);
        }
        EXPECT_EQ(Cell(0, 1), u"/music/query.mp3");
        EXPECT_EQ(Cell(0, 2), t.best != nullptr ? t.best->artist : u"");
        EXPECT_EQ(Cell(0, 3), t.best != nullptr ? t.best->title : u"");
        EXPECT_EQ(Cell(0, 4), t.best != nullptr ? t.best->album : u"");
        EXPECT_EQ(Cell(0, 5), t.count);
    }
    EXPECT_TRUE(LogEntries().empty());
}

TEST_F(NetCollectorTest, RowsListNewestFirstAndAnswersInOrder) {
    ASSERT_EQ(m_collector.Register(7, u"first"), S_OK);
    ASSERT_EQ(m_collector.Register(3, u"second"), S_OK);
    // Rows are listed newest first, while column 0 numbers them in registration order: id 3 is row
    // 0 showing "2".
    EXPECT_EQ(Cell(0, 0), u"2");
    EXPECT_EQ(Cell(0, 1), u"second");
    EXPECT_EQ(Cell(1, 0), u"1");
    EXPECT_EQ(Cell(1, 1), u"first");
    ASSERT_EQ(m_collector.Register(0xFFFFFFFF, u"third"), S_OK);
    EXPECT_EQ(Cell(0, 1), u"third");
    EXPECT_EQ(Cell(2, 1), u"first");

    // Answers of another search with the same texts stay apart.
    ASSERT_EQ(m_collector.Add(7, u"T", u"b", u"x"), S_OK);
    ASSERT_EQ(m_collector.Add(7, u"T", u"a", u"y"), S_OK);
    ASSERT_EQ(m_collector.Add(7, u"T", u"ab", u"x"), S_OK);
    ASSERT_EQ(m_collector.Add(7, u"T", u"a", u"y"), S_OK);
    ASSERT_EQ(m_collector.Add(3, u"T", u"a", u"y"), S_OK);
    std::vector<NetAnswer> answers;
    // Row 2 is id 7. Equal answers merge into one counted entry, with the highest count first.
    // Here "ab" comes before "b" at equal counts, although "b" was added first.
    ASSERT_EQ(m_collector.Fill(2, answers), S_OK);
    EXPECT_EQ(answers,
              (std::vector<NetAnswer>{{2, u"a", u"T", u"y"}, {1, u"ab", u"T", u"x"}, {1, u"b", u"T", u"x"}}));

    answers.clear();
    // A row without answers gives E_FAIL and an untouched vector, and no log entry is written.
    EXPECT_EQ(m_collector.Fill(0, answers), E_FAIL); // no answers yet
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(LogEntries().empty());
}

TEST_F(NetCollectorTest, RefusalsChangeNothing) {
    ASSERT_EQ(m_collector.Register(5, u"q"), S_OK);
    EXPECT_EQ(m_collector.Register(5, u"again"), E_UNEXPECTED);
    EXPECT_EQ(m_collector.Add(6, u"t", u"a", u"l"), E_UNEXPECTED);
    EXPECT_EQ(m_collector.Count(), 1u);
    EXPECT_EQ(Cell(0, 1), u"q");
    EXPECT_EQ(Cell(0, 5), u"0");

    std::u16string text = u"stale";
    // A refused GetItem clears the out text instead of leaving the old value.
    EXPECT_EQ(m_collector.GetItem(text, 1, 0), E_UNEXPECTED);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(m_collector.GetItem(text, 0, 6), E_FAIL);
    std::vector<NetAnswer> answers;
    EXPECT_EQ(m_collector.Fill(1, answers), E_UNEXPECTED);
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{
                                "CNetCollector::Register:159 failed [-2147418113]",
                                "CNetCollector::Add:231 failed [-2147418113]",
                                "CNetCollector::GetItem:175 failed [-2147418113]",
                                "CNetCollector::GetItem:209 failed [-2147467259]",
                                "CNetCollector::Fill:254 failed [-2147418113]",
                            }));
}

} // namespace
