/*
 * Tests CAvlMap by running random operations against std::multimap references and then adding
 * targeted cases for equal keys, erasure, balance, destruction order, constant initialisation,
 * failed copies and composite keys. Item counts its live instances, so any payload that is leaked
 * or destroyed twice shows up as a wrong count. It can also be made to throw while copying. Most
 * tests feed AvlMapInspector::Check after each change and require an empty report. The
 * differential test can build a second index, ordered by another field, over the same nodes and
 * checks both views at every step.
 */
#include "app/AvlMap.h"
#include "tests/app/AvlMapInspector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

int Order(int a, int b) {
    // Three-way comparison giving -1, 0 or 1, the convention every comparator here follows.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Counts live payloads, so a lost or doubly destroyed one shows.
struct Item {
    Item(int k, int s, int n) : key(k), second(s), serial(n) { ++live; }
    Item(const Item& other) : key(other.key), second(other.second), serial(other.serial) {
        // The throw happens before the counter is raised, and a constructor that throws runs no
        // destructor, so live stays balanced.
        if (failCopies) {
            throw std::bad_alloc();
        }
        ++live;
    }
    Item& operator=(const Item&) = delete;
    ~Item() { --live; }

    int key;
    int second;
    int serial;
    static inline int live = 0;
    static inline bool failCopies = false;
};

struct ByKey {
    // Compare orders two stored payloads, while CompareKey compares a bare key against a payload
    // for key-based lookups.
    static int Compare(const Item& a, const Item& b) { return Order(a.key, b.key); }
    static int CompareKey(int key, const Item& item) { return Order(key, item.key); }
};

struct BySecond {
    static int Compare(const Item& a, const Item& b) { return Order(a.second, b.second); }
    static int CompareKey(int second, const Item& item) { return Order(second, item.second); }
};

using KeyMap = CAvlMap<Item, ByKey>;
using SecondIndex = CAvlMap<Item, BySecond>;

std::vector<int> Serials(const std::vector<const Item*>& items) {
    std::vector<int> serials;
    for (const Item* item : items) {
        serials.push_back(item->serial);
    }
    return serials;
}

// std::multimap iterates keys in ascending order and keeps equal keys in insertion order, which is
// the order the map must produce.
std::vector<int> Serials(const std::multimap<int, int>& reference) {
    std::vector<int> serials;
    for (const auto& [key, serial] : reference) {
        serials.push_back(serial);
    }
    return serials;
}

// The serial of the first entry of `key`, or -1.
int FirstSerial(const std::multimap<int, int>& reference, int key) {
    auto it = reference.find(key);
    // lower_bound gives the earliest inserted entry of the key, the one Find must return.
    return it == reference.end() || it->first != key ? -1 : reference.lower_bound(key)->second;
}

// The serial that follows `serial` (held under `key`), or -1.
int SuccessorSerial(const std::multimap<int, int>& reference, int key, int serial) {
    // The successor is the next entry in the whole multimap and may have a larger key. The
    // function gives -1 after the very last entry and -2 if the serial is not held under the key.
    auto [it, end] = reference.equal_range(key);
    while (it != end && it->second != serial) {
        ++it;
    }
    if (it == end) {
        return -2;
    }
    ++it;
    return it == reference.end() ? -1 : it->second;
}

void RemoveSerial(std::multimap<int, int>& reference, int key, int serial) {
    auto [it, end] = reference.equal_range(key);
    while (it != end && it->second != serial) {
        ++it;
    }
    // ASSERT_NE may only be used in a function returning void; on failure it returns from here.
    ASSERT_NE(it, end);
    reference.erase(it);
}

int SerialOf(const Item* item) {
    return item == nullptr ? -1 : item->serial;
}

// Random operations on a map (optionally with a second index over the same nodes), each followed by a
// full structural check and a comparison with std::multimap, which also keeps equal keys in insertion order.
class AvlMapDifferentialTest : public testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(AvlMapDifferentialTest, MatchesMultimap) {
    const auto [seed, chained] = GetParam();
    std::mt19937 random(seed);
    // seed % 4 selects key ranges 1, 21, 41 or 61, so seed 4 makes every key 0.
    const int keyRange = 1 + static_cast<int>(seed % 4) * 20; // from all-equal keys to few duplicates
    {
        KeyMap map;
        std::unique_ptr<SecondIndex> second;
        if (chained) {
            // The second index is built from map and orders the same nodes by their second field.
            second = std::make_unique<SecondIndex>(map);
        }
        std::multimap<int, int> byKey;
        std::multimap<int, int> bySecond;
        // items keeps the pointer Add returned for each serial so the test can confirm payloads
        // never move. live lists serials for random picking and is updated by swap-and-pop.
        std::unordered_map<int, Item*> items;
        std::vector<int> live;
        int serial = 0;

        // This must run before the node is erased from the map, because it reads the item's
        // fields.
        auto forget = [&](size_t at) {
            Item* item = items[live[at]];
            RemoveSerial(byKey, item->key, item->serial);
            RemoveSerial(bySecond, item->second, item->serial);
            items.erase(live[at]);
            live[at] = live.back();
            live.pop_back();
        };
        auto forgetSerial = [&](int which) {
            for (size_t at = 0; at < live.size(); ++at) {
                if (live[at] == which) {
                    forget(at);
                    return;
                }
            }
            FAIL() << "serial " << which << " is not live";
        };

        for (int step = 0; step < 3000; ++step) {
            const int operation = static_cast<int>(random() % 100);
            const int key = static_cast<int>(random() % static_cast<unsigned>(keyRange));
            const int secondKey = static_cast<int>(random() % 30);
            // Above 250 live entries, adding stops. Operations below 45 then fall through to the
            // Find branch.
            const bool shrink = live.size() > 250;
            SCOPED_TRACE(testing::Message() << "step " << step << " operation " << operation);

            // The ranges are: adds below 45, finds to 55, erases by key map to 75, erases by
            // second index to 85, EraseKey to 93, then EraseKey on the second index. An
            // unavailable branch falls through to the next one.
            if (operation < 45 && !shrink) {
                // Add stores a copy of the temporary, so after the temporary is destroyed
                // Item::live has grown by exactly one.
                Item* added = map.Add(Item(key, secondKey, serial));
                ASSERT_NE(added, nullptr);
                EXPECT_EQ(added->serial, serial);
                byKey.emplace(key, serial);
                bySecond.emplace(secondKey, serial);
                items[serial] = added;
                live.push_back(serial);
                ++serial;
            } else if (operation < 55) {
                EXPECT_EQ(SerialOf(map.Find(key)), FirstSerial(byKey, key));
                if (chained) {
                    EXPECT_EQ(SerialOf(second->Find(secondKey)), FirstSerial(bySecond, secondKey));
                }
            } else if (operation < 75 && !live.empty()) {
                const size_t at = random() % live.size();
                Item* item = items[live[at]];
                // The expected successor is taken before forget removes the entry from byKey.
                const int expected = SuccessorSerial(byKey, item->key, item->serial);
                forget(at);
                EXPECT_EQ(SerialOf(map.Erase(item)), expected);
            } else if (operation < 85 && chained && !live.empty()) {
                const size_t at = random() % live.size();
                Item* item = items[live[at]];
                const int expected = SuccessorSerial(bySecond, item->second, item->serial);
                forget(at);
                // Erasing through the second index must unlink the node from both orders, because
                // forget drops it from both references and both are checked below.
                EXPECT_EQ(SerialOf(second->Erase(item)), expected);
            } else if (operation < 93) {
                // Serials are collected first, because forgetSerial erases from byKey and would
                // invalidate this range's iterators.
                auto [from, to] = byKey.equal_range(key);
                std::vector<int> gone;
                for (; from != to; ++from) {
                    gone.push_back(from->second);
                }
                for (int which : gone) {
                    forgetSerial(which);
                }
                map.EraseKey(key);
            } else if (chained) {
                auto [from, to] = bySecond.equal_range(secondKey);
                std::vector<int> gone;
                for (; from != to; ++from) {
                    gone.push_back(from->second);
                }
                for (int which : gone) {
                    forgetSerial(which);
                }
                second->EraseKey(secondKey);
            }

            std::vector<const Item*> inOrder;
            ASSERT_EQ(AvlMapInspector::Check(map, &inOrder), "");
            ASSERT_EQ(Serials(inOrder), Serials(byKey));
            for (const Item* item : inOrder) {
                // items.at throws for an unknown serial, which catches a payload that the map
                // invented.
                ASSERT_EQ(items.at(item->serial), item) << "a payload moved";
            }
            if (chained) {
                ASSERT_EQ(AvlMapInspector::Check(*second, &inOrder), "");
                ASSERT_EQ(Serials(inOrder), Serials(bySecond));
            }
            // Live payloads must match the live serials exactly, which catches both leaks and
            // double destruction.
            ASSERT_EQ(Item::live, static_cast<int>(live.size()));
        }
        if (chained && seed % 2 == 0) {
            // A further index that goes first takes every entry with it.
            second.reset();
            // The second index was created after map, so its destruction runs first here.
            EXPECT_EQ(Item::live, 0);
            ASSERT_EQ(AvlMapInspector::Check(map), "");
            map.Add(Item(1, 1, serial));
            ASSERT_EQ(AvlMapInspector::Check(map), "");
        }
    }
    EXPECT_EQ(Item::live, 0);
}

// Eight seeds, each with and without the second index, give sixteen cases.
INSTANTIATE_TEST_SUITE_P(Seeds, AvlMapDifferentialTest,
                         testing::Combine(testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), testing::Bool()));

TEST(AvlMapTest, EqualKeysKeepInsertionOrderAndFindGivesTheFirst) {
    KeyMap map;
    for (int serial = 0; serial < 3; ++serial) {
        map.Add(Item(5, 0, serial));
        map.Add(Item(serial, 0, 100 + serial)); // other keys around them
    }
    std::vector<int> fives;
    // Find returns the first 5, and Next must then visit the other 5s in insertion order before
    // reaching a larger key.
    for (const Item* item = map.Find(5); item != nullptr && item->key == 5; item = map.Next(item)) {
        fives.push_back(item->serial);
    }
    EXPECT_EQ(fives, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(map.Find(7), nullptr);
}

TEST(AvlMapTest, EraseKeyRemovesEveryEqualEntryAndNothingElse) {
    KeyMap map;
    const int keys[] = {3, 1, 3, 2, 3, 4, 3, 0, 3};
    for (int i = 0; i < 9; ++i) {
        map.Add(Item(keys[i], 0, i));
    }
    map.EraseKey(3);
    std::vector<const Item*> rest;
    ASSERT_EQ(AvlMapInspector::Check(map, &rest), "");
    // Keys left are 0, 1, 2 and 4, held by serials 7, 1, 3 and 5 in that key order.
    EXPECT_EQ(Serials(rest), (std::vector<int>{7, 1, 3, 5}));
    map.EraseKey(9); // a key that is not there
    EXPECT_EQ(map.Count(), 4u);
}

TEST(AvlMapTest, EraseReturnsTheSuccessorOrNone) {
    KeyMap map;
    EXPECT_EQ(map.Next(nullptr), nullptr);
    EXPECT_EQ(map.Prev(nullptr), nullptr);

    Item* only = map.Add(Item(1, 0, 0));
    EXPECT_EQ(map.Erase(only), nullptr);
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Next(nullptr), nullptr);
    EXPECT_EQ(AvlMapInspector::Check(map), "");

    for (int i = 0; i < 5; ++i) {
        map.Add(Item(i, 0, i));
    }
    // Prev(nullptr) gives the largest key, 4, which has no successor.
    EXPECT_EQ(map.Erase(map.Prev(nullptr)), nullptr); // the last one
    // Key 1's successor is key 2, which was added with serial 2.
    EXPECT_EQ(SerialOf(map.Erase(map.Find(1))), 2);
    EXPECT_EQ(AvlMapInspector::Check(map), "");
}

TEST(AvlMapTest, ErasingNodesWithTwoChildrenKeepsOrderAndBalance) {
    // Erase whatever sits at the root, over and over: the root has two children until the tree is tiny,
    // and its successor lies anywhere from one to many levels down.
    for (int size : {7, 64, 1000}) {
        KeyMap map;
        for (int i = 0; i < size; ++i) {
            // Multiplying by 37 modulo 7, 64 or 1000 gives a permutation of 0 to size-1, because
            // 37 shares no factor with those sizes. Inserts therefore arrive out of order.
            map.Add(Item((i * 37) % size, 0, i));
        }
        std::vector<const Item*> inOrder;
        while (map.Count() > 0) {
            ASSERT_EQ(AvlMapInspector::Check(map, &inOrder), "");
            const Item* middle = inOrder[inOrder.size() / 2];
            const int expected =
                inOrder.size() / 2 + 1 < inOrder.size() ? inOrder[inOrder.size() / 2 + 1]->serial : -1;
            EXPECT_EQ(SerialOf(map.Erase(const_cast<Item*>(middle))), expected);
        }
    }
    EXPECT_EQ(Item::live, 0);
}

TEST(AvlMapTest, AscendingAndDescendingInsertsStayBalanced) {
    for (bool ascending : {true, false}) {
        KeyMap map;
        const int count = 4096;
        for (int i = 0; i < count; ++i) {
            // Descending keys run from 4096 down to 1.
            map.Add(Item(ascending ? i : count - i, 0, i));
        }
        ASSERT_EQ(AvlMapInspector::Check(map), "");
        // A perfectly filled tree of 4096 nodes has 13 levels; AVL allows about 1.44 times that.
        EXPECT_LE(AvlMapInspector::Height(map), static_cast<int>(1.45 * std::log2(count + 2.0)));
    }
}

TEST(AvlMapTest, DestroyingTheHeadDestroysEveryPayload) {
    auto map = std::make_unique<KeyMap>();
    SecondIndex second(*map);
    for (int i = 0; i < 500; ++i) {
        // i % 17 and i % 5 give many duplicate keys in both orders.
        map->Add(Item(i % 17, i % 5, i));
    }
    EXPECT_EQ(Item::live, 500);
    // The map is destroyed while the second index, which shares its nodes, is still alive.
    map.reset();
    EXPECT_EQ(Item::live, 0);
    // The further index is left empty and on its own.
    EXPECT_EQ(second.Count(), 0u);
    EXPECT_EQ(second.Next(nullptr), nullptr);
    ASSERT_NE(second.Add(Item(1, 2, 3)), nullptr);
    EXPECT_EQ(AvlMapInspector::Check(second), "");
}

// Process-wide tables must be usable before any constructor of this file has run.
constinit KeyMap processWide;

TEST(AvlMapTest, ProcessWideMapIsConstantInitialised) {
    EXPECT_EQ(processWide.Next(nullptr), nullptr);
    Item* item = processWide.Add(Item(1, 0, 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(processWide.Erase(item), nullptr);
    EXPECT_EQ(AvlMapInspector::Check(processWide), "");
}

TEST(AvlMapTest, FailedPayloadCopyLinksNothing) {
    KeyMap map;
    map.Add(Item(1, 0, 0));
    Item model(2, 0, 1);
    Item::failCopies = true;
    // Passing the lvalue forces a copy, which throws. Add must report this with nullptr and leave
    // the tree unchanged.
    EXPECT_EQ(map.Add(model), nullptr);
    Item::failCopies = false;
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.Find(2), nullptr);
    EXPECT_EQ(AvlMapInspector::Check(map), "");
}

// Keys made of several parts and string payloads, as the path-keyed tables use them.
struct Record {
    std::u16string path;
    std::u16string partner;
    int serial;
};

int CompareText(std::u16string_view a, std::u16string_view b) {
    // Normalises std::u16string_view::compare to -1, 0 or 1.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

struct ByPathThenPartner {
    static int Compare(const Record& a, const Record& b) {
        const int result = CompareText(a.path, b.path);
        return result != 0 ? result : CompareText(a.partner, b.partner);
    }
    // Compares the path alone, so every partner under a path counts as equal.
    static int ComparePath(std::u16string_view path, const Record& item) {
        return CompareText(path, item.path);
    }
    static int ComparePair(std::u16string_view path, std::u16string_view partner, const Record& item) {
        const int result = CompareText(path, item.path);
        return result != 0 ? result : CompareText(partner, item.partner);
    }
};

TEST(AvlMapTest, FindsAndErasesByPartialAndCompositeKeys) {
    CAvlMap<Record, ByPathThenPartner> map;
    const struct {
        const char16_t* path;
        const char16_t* partner;
    } rows[] = {{u"/b", u"/z"}, {u"/a", u"/y"}, {u"/b", u"/c"},
                {u"/c", u"/a"}, {u"/b", u"/c"}, {u"/a", u"/a"}};
    int serial = 0;
    for (const auto& row : rows) {
        // Sorted, the rows are (/a,/a) 5, (/a,/y) 1, (/b,/c) 2, (/b,/c) 4, (/b,/z) 0 and (/c,/a)
        // 3.
        map.Add(Record{row.path, row.partner, serial++});
    }
    const auto* firstB = map.FindPath(u"/b");
    ASSERT_NE(firstB, nullptr);
    EXPECT_EQ(firstB->partner, u"/c");
    EXPECT_EQ(firstB->serial, 2); // the first of the two equal pairs
    const auto* pair = map.FindPair(u"/a", u"/y");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->serial, 1);
    EXPECT_EQ(map.FindPair(u"/a", u"/b"), nullptr);
    // "/bb" sorts between the "/b" and "/c" entries but matches no path exactly, so nothing is
    // found.
    EXPECT_EQ(map.FindPath(u"/bb"), nullptr);

    // Removes serials 2, 4 and 0, leaving one entry under each of "/a", "/a" and "/c".
    map.ErasePath(u"/b");
    EXPECT_EQ(map.Count(), 3u);
    EXPECT_EQ(map.FindPath(u"/b"), nullptr);
    std::vector<int> serials;
    for (const auto* record = map.Next(nullptr); record != nullptr; record = map.Next(record)) {
        serials.push_back(record->serial);
    }
    EXPECT_EQ(serials, (std::vector<int>{5, 1, 3}));
}

} // namespace
