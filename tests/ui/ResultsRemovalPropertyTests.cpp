// Generated cases for the results' removals: random pair graphs over real files (copies, links, hard links,
// one folder under two paths), scores around the sensitivities, files gone, replaced or rewritten in place
// since the scan, scans from older state files, random marks and selections, every removing command with
// the confirmation off, and in some cases another program changing the disk after the first file went.
// After each, either a question came, or every file that left its place keeps a direct partner on disk that
// still holds the bytes the scan read, also at the very moment it went: no recording goes unasked. The check
// judges files by their bytes and identity as the scan met them, not by stamps.
#include "app/Config.h"
#include "engine/ports/ResultsEngine.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/support/RewriteInPlace.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/TestFileShell.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/PostRegistry.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class NoEngine final : public IResultsEngine {
public:
    HResult AddIgnore(std::u16string_view, std::u16string_view) override { return S_OK; }
    HResult UnmarkFile(std::u16string_view) override { return S_OK; }
    std::vector<ScannedName> ScannedNames(const std::vector<DiskFileId>&) override { return {}; }
};

// The ways a removal is asked for.
enum class Command { Delete, DeleteMarked, Move, MoveMarked, DeleteKey, CtrlM, PopupDeleteMarked };
constexpr Command kCommands[] = {Command::Delete,           Command::DeleteMarked, Command::Move,
                                 Command::MoveMarked,       Command::DeleteKey,    Command::CtrlM,
                                 Command::PopupDeleteMarked};
const char* NameOf(Command command) {
    static const char* const names[] = {"Delete",
                                        "Delete marked",
                                        "Move",
                                        "Move marked",
                                        "the Delete key",
                                        "Ctrl+M",
                                        "Delete marked from the popup"};
    return names[static_cast<int>(command)];
}

// One generated case: its files, pairs and what happens to the disk after the scan.
class Case {
public:
    Case(const std::string& root, uint32_t seed) : m_random(seed), m_root(root) {}

    std::string Build(CResultsView& view) {
        std::ostringstream told;
        fs::create_directories(m_root + "/music");
        const int files = 3 + static_cast<int>(m_random() % 6);
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".mp3";
            WriteTextFile(m_root + "/music/" + name, "recording " + std::to_string(i));
            m_names.push_back(Path("music/" + name));
        }
        // Second names: a symbolic link, a hard link, or the whole folder under another path.
        if (Chance(3)) {
            ::symlink("music", (m_root + "/alias").c_str());
            for (int i = 0; i < files; ++i) {
                if (Chance(2)) {
                    m_names.push_back(Path("alias/f" + std::to_string(i) + ".mp3"));
                }
            }
            told << "alias folder; ";
        }
        for (int i = 0; i < files; ++i) {
            const std::string name = "music/f" + std::to_string(i) + ".mp3";
            if (Chance(6)) {
                ::symlink(("f" + std::to_string(i) + ".mp3").c_str(),
                          (m_root + "/music/l" + std::to_string(i) + ".mp3").c_str());
                m_names.push_back(Path("music/l" + std::to_string(i) + ".mp3"));
                told << "l" << i << " links f" << i << "; ";
            } else if (Chance(6)) {
                ::link((m_root + "/" + name).c_str(),
                       (m_root + "/music/h" + std::to_string(i) + ".mp3").c_str());
                m_names.push_back(Path("music/h" + std::to_string(i) + ".mp3"));
                told << "h" << i << " hard name of f" << i << "; ";
            }
        }
        const CDiskProbe disk;
        for (const std::u16string& name : m_names) {
            if (const std::optional<FileOnDisk> file = disk.Look(name)) {
                m_scanned[name] = {*file, ReadTextFile(kes::Utf16ToUtf8(name))};
            }
        }
        const int pairs = 2 + static_cast<int>(m_random() % (2 * m_names.size()));
        std::set<std::pair<size_t, size_t>> made;
        for (int i = 0; i < pairs; ++i) {
            size_t a = m_random() % m_names.size();
            size_t b = m_random() % m_names.size();
            if (a == b || made.count({std::min(a, b), std::max(a, b)}) != 0) {
                continue;
            }
            made.insert({std::min(a, b), std::max(a, b)});
            PairRecord pair{m_names[a],
                            0,
                            m_names[b],
                            0,
                            Pick({-1.0f, 0.8f, 0.95f}),
                            Pick({-1.0f, 0.2f, 0.74f, 0.75f, 0.76f, 0.9f}),
                            Pick({-1.0f, 0.29f, 0.30f, 0.31f})};
            // 1 in 6 from a scan of tags alone, 1 in 8 from an older state file that knows no scan.
            const uint32_t methods = Chance(6) ? uint32_t{kMethodTags} : (Chance(8) ? 0u : 15u);
            if (methods == kMethodTags) {
                pair.content = pair.precise = -1.0f;
            }
            // The scan reported it: some method reached its sensitivity, tags alone if nothing else.
            if (pair.content < 0.75f && pair.precise < 0.30f && pair.tags < 0.75f) {
                pair.tags = 0.95f;
            }
            if (methods != 0) {
                pair.scan = ScanOf(disk, pair.path1, pair.path2, methods);
                // 1 in 6 of those from an older state file that kept no change times.
                if (Chance(6)) {
                    pair.scan.file1.changeTime = pair.scan.file2.changeTime = 0;
                    told << "(no change times) ";
                }
            }
            told << Short(pair.path1) << "~" << Short(pair.path2) << " t" << pair.tags << " c" << pair.content
                 << " p" << pair.precise << " m" << methods << "; ";
            view.Sink().AddPair(pair);
        }
        QCoreApplication::sendPostedEvents(&view);
        // After the scan: files gone, replaced by another recording, or rewritten in place.
        for (int i = 0; i < files; ++i) {
            const std::string path = m_root + "/music/f" + std::to_string(i) + ".mp3";
            if (Chance(8)) {
                fs::remove(path);
                told << "f" << i << " gone; ";
            } else if (Chance(8)) {
                fs::remove(path);
                WriteTextFile(path, "another recording");
                told << "f" << i << " replaced; ";
            } else if (Chance(10)) {
                WriteTextFile(path, "rewritten, longer than before");
                told << "f" << i << " rewritten; ";
            } else if (Chance(6)) {
                kes::test::RewriteInPlace(path);
                told << "f" << i << " rewritten in place, size and times kept; ";
            }
        }
        return told.str();
    }

    // A name as the scan met it: the file it led to and the bytes it held.
    struct Scanned {
        FileOnDisk file;
        std::string bytes;
    };
    const std::map<std::u16string, Scanned>& ScannedFiles() const { return m_scanned; }

    bool Chance(uint32_t oneIn) { return m_random() % oneIn == 0; }
    uint32_t Next() { return m_random(); }

    std::u16string Path(const std::string& relative) const {
        return kes::Utf8ToUtf16(m_root + "/" + relative);
    }
    std::string Short(const std::u16string& path) const {
        return kes::Utf16ToUtf8(path).substr(m_root.size() + 1);
    }

private:
    float Pick(std::initializer_list<float> values) { return values.begin()[m_random() % values.size()]; }

    std::mt19937 m_random;
    std::string m_root;
    std::vector<std::u16string> m_names;
    std::map<std::u16string, Scanned> m_scanned;
};

// The disk before the command, and what the command may take away.
struct Before {
    std::map<std::u16string, FileOnDisk> files;
    std::map<std::u16string, std::string> contents;
    std::vector<PairRecord> pairs;
    const std::map<std::u16string, Case::Scanned>* scanned = nullptr;

    // Whether the name still leads to the file the scan met there, with the bytes it read.
    bool AsScanned(const std::u16string& path, const FileOnDisk& now, const std::string& bytes) const {
        const auto it = scanned->find(path);
        return it != scanned->end() && it->second.file.device == now.device &&
               it->second.file.inode == now.inode && it->second.bytes == bytes;
    }
    // Whether `name` was a hard name of `file`, not a link to it.
    bool WasNameOf(const std::u16string& name, const FileOnDisk& file) const {
        const auto it = files.find(name);
        return it != files.end() && !it->second.link && it->second.device == file.device &&
               it->second.inode == file.inode;
    }
};

bool IsCopy(const PairRecord& pair) {
    if (pair.scan.methods == 0) {
        return false; // nothing tells what its scan compared or saw
    }
    const bool audio = (pair.scan.methods & (kMethodContent | kMethodPrecise)) != 0;
    return !audio || (pair.content >= 0.0f && pair.content >= pair.scan.content) ||
           (pair.precise >= 0.0f && pair.precise >= pair.scan.precise);
}

bool SameFile(const FileOnDisk& a, const FileOnDisk& b) {
    return a.device == b.device && a.inode == b.inode;
}

// What is wrong with the disk after a removal that asked nothing; empty when the property holds.
std::string Check(const Before& before, const std::string& root) {
    const CDiskProbe disk;
    std::ostringstream wrong;
    const auto shortName = [&](const std::u16string& path) {
        return kes::Utf16ToUtf8(path).substr(root.size() + 1);
    };
    for (const auto& [path, was] : before.files) {
        const std::optional<FileOnDisk> now = disk.Look(path);
        const bool stillThere = now && SameFile(*now, was);
        // A file that was not what its scan saw stays untouched.
        bool changed = false;
        for (const PairRecord& pair : before.pairs) {
            const FileStamp* stamp =
                pair.path1 == path ? &pair.scan.file1 : (pair.path2 == path ? &pair.scan.file2 : nullptr);
            changed = changed || (stamp != nullptr && stamp->KnowsFile() &&
                                  !before.AsScanned(path, was, before.contents.at(path)));
        }
        // (A symbolic link that goes takes nothing of the file it leads to.)
        if (changed && !was.link &&
            (!stillThere || ReadTextFile(kes::Utf16ToUtf8(path)) != before.contents.at(path))) {
            wrong << shortName(path) << " changed since the scan and was removed; ";
        }
        if (stillThere || was.link) {
            continue;
        }
        // The file under this name went. Its recording lives on while another hard name of it that the
        // results hold is still there...
        bool kept = false;
        for (const auto& [other, otherWas] : before.files) {
            const std::optional<FileOnDisk> otherNow = disk.Look(other);
            kept = kept || (other != path && !otherWas.link && SameFile(otherWas, was) && otherNow &&
                            SameFile(*otherNow, was));
        }
        // ...or a direct partner that counts as a copy, is another file, is still there and is what the
        // scan saw. The file's pairs are those of each of its hard names.
        for (const PairRecord& pair : before.pairs) {
            const auto own = [&](const std::u16string& name) { return before.WasNameOf(name, was); };
            if (kept || !IsCopy(pair) || (!own(pair.path1) && !own(pair.path2))) {
                continue;
            }
            const bool first = own(pair.path1);
            const std::u16string& partner = first ? pair.path2 : pair.path1;
            const FileStamp& stamp = first ? pair.scan.file2 : pair.scan.file1;
            const auto it = before.files.find(partner);
            const std::optional<FileOnDisk> partnerNow = disk.Look(partner);
            kept = stamp.KnowsFile() && it != before.files.end() && !SameFile(it->second, was) &&
                   partnerNow && SameFile(*partnerNow, it->second) &&
                   before.AsScanned(partner, *partnerNow, ReadTextFile(kes::Utf16ToUtf8(partner)));
        }
        if (!kept) {
            wrong << shortName(path) << " went without a copy left; ";
        }
    }
    return wrong.str();
}

// Whether the disk shows the file a scan saw as `stamp`.
bool AsTheScanSawIt(const FileOnDisk& file, const FileStamp& stamp) {
    return file.device == stamp.device && file.inode == stamp.inode &&
           (stamp.writeTime == 0 || (file.size == stamp.size && file.writeTime == stamp.writeTime));
}

// What is wrong with sending `path` to the Trash at this very moment, in the middle of a removal that
// asked nothing; empty when it may go. Judged on the disk as it is now: a file that changed since the
// command began, or since the scan, may not go, nor one whose every copy is gone or changed.
std::string WhyItMayNotGoNow(const Before& before, const std::string& root, const std::u16string& path) {
    const CDiskProbe disk;
    const std::string name = kes::Utf16ToUtf8(path).substr(root.size() + 1);
    const std::optional<FileOnDisk> now = disk.Look(path);
    if (!now) {
        return {};
    }
    const auto it = before.files.find(path);
    if (it == before.files.end()) {
        return name + " was put there during the removal and went; ";
    }
    const FileOnDisk& was = it->second;
    const auto unchanged = [&](const std::u16string& file, const FileOnDisk& look, const FileOnDisk& seen) {
        return SameFile(look, seen) && look.size == seen.size &&
               ReadTextFile(kes::Utf16ToUtf8(file)) == before.contents.at(file);
    };
    if (!unchanged(path, *now, was)) {
        return name + " changed during the removal and went; ";
    }
    for (const PairRecord& pair : before.pairs) {
        const FileStamp* stamp =
            pair.path1 == path ? &pair.scan.file1 : (pair.path2 == path ? &pair.scan.file2 : nullptr);
        if (stamp != nullptr && stamp->inode != 0 && !AsTheScanSawIt(*now, *stamp)) {
            return name + " changed since the scan and went; ";
        }
    }
    if (now->link) {
        return {};
    }
    for (const auto& [other, otherWas] : before.files) {
        const std::optional<FileOnDisk> otherNow = disk.Look(other);
        if (other != path && !otherWas.link && SameFile(otherWas, was) && otherNow &&
            SameFile(*otherNow, was)) {
            return {};
        }
    }
    const auto own = [&](const std::u16string& file) { return before.WasNameOf(file, was); };
    for (const PairRecord& pair : before.pairs) {
        if (!IsCopy(pair) || (!own(pair.path1) && !own(pair.path2))) {
            continue;
        }
        const bool first = own(pair.path1);
        const std::u16string& partner = first ? pair.path2 : pair.path1;
        const FileStamp& stamp = first ? pair.scan.file2 : pair.scan.file1;
        const auto partnerWas = before.files.find(partner);
        const std::optional<FileOnDisk> partnerNow = disk.Look(partner);
        if (partnerWas != before.files.end() && partnerNow && !SameFile(*partnerNow, was) &&
            unchanged(partner, *partnerNow, partnerWas->second) && AsTheScanSawIt(*partnerNow, stamp)) {
            return {};
        }
    }
    return name + " went without a copy left at that moment; ";
}

// Another program at work while a removal goes file by file: one file other than `went` is deleted,
// replaced by another recording, or written to. Says what it did.
std::string Disturb(const Before& before, const std::string& root, const std::u16string& went,
                    Case& generated) {
    std::vector<std::u16string> files;
    const auto wentWas = before.files.find(went);
    for (const auto& [path, file] : before.files) {
        if (!file.link && path != went &&
            (wentWas == before.files.end() || !SameFile(file, wentWas->second))) {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        return {};
    }
    const std::u16string& path = files[generated.Next() % files.size()];
    const std::string native = kes::Utf16ToUtf8(path);
    const std::string name = native.substr(root.size() + 1);
    switch (generated.Next() % 3) {
    case 0:
        fs::remove(native);
        return name + " deleted during the removal; ";
    case 1:
        fs::remove(native);
        WriteTextFile(native, "another recording, saved during the removal");
        return name + " replaced during the removal; ";
    default:
        std::ofstream(native, std::ios::binary | std::ios::app) << " and more";
        return name + " written to during the removal; ";
    }
}

class RemovalPropertyTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_environment;
    TempFolder m_folder;
    ScopedEnv m_home{"HOME", m_folder.Path() + "/home"};
    ScopedEnv m_data{"XDG_DATA_HOME", m_folder.Path() + "/data"};
    CPostRegistry m_registry;
    NoEngine m_engine;
};

TEST_F(RemovalPropertyTest, NoRecordingGoesUnasked) {
    fs::create_directories(m_folder.Path() + "/home");
    const std::string target = m_folder.Path() + "/moved";
    fs::create_directories(target);
    CConfig::SetInt32("ConfirmDelete", 0);
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("MoveFolder", kes::Utf8ToUtf16(target));
    int asked = 0;
    int removed = 0;
    int disturbedCases = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        const std::string root = m_folder.Path() + "/case" + std::to_string(seed);
        Case generated(root, seed);
        ResultsViewServices services;
        auto shell = std::make_unique<TestFileShell>(TestFileShell::Trash::Desktop);
        TestFileShell& answers = *shell;
        answers.confirm = false;
        services.shell = std::move(shell);
        services.details = std::make_unique<FakeDetails>();
        services.engine = &m_engine;
        CResultsView view(m_registry, std::move(services));
        view.resize(900, 400);
        const std::string told = generated.Build(view);
        const CResultsModel& model = view.Model();
        if (model.RowCount() == 0) {
            continue;
        }
        const Command command = kCommands[generated.Next() % std::size(kCommands)];
        // Random marks, then a random selection.
        for (int32_t row = 0; row < model.RowCount(); ++row) {
            if (generated.Chance(3) && !model.Row(row).marked) {
                view.SelectRows({row}, row);
                view.OnCommand(cmd::kMarkUnmark);
            }
        }
        if (generated.Chance(4)) {
            AutomarkRules rules;
            rules.methods = generated.Chance(2) ? 0u : uint32_t{kMethodContent};
            rules.content = 0.7f;
            view.Automark(rules);
        }
        std::vector<int32_t> selected;
        for (int32_t row = 0; row < model.RowCount(); ++row) {
            if (generated.Chance(3)) {
                selected.push_back(row);
            }
        }
        if (selected.empty()) {
            selected.push_back(
                static_cast<int32_t>(generated.Next() % static_cast<uint32_t>(model.RowCount())));
        }
        view.SelectRows(selected, selected.front());

        Before before;
        const CDiskProbe disk;
        for (const PairRecord& pair : model.Pairs()) {
            for (const std::u16string& path : {pair.path1, pair.path2}) {
                if (const std::optional<FileOnDisk> file = disk.Look(path)) {
                    before.files.emplace(path, *file);
                    before.contents.emplace(path, ReadTextFile(kes::Utf16ToUtf8(path)));
                }
            }
        }
        before.pairs = model.Pairs();
        before.scanned = &generated.ScannedFiles();
        // Each file that goes to the Trash must be one that may go at that moment. In 1 case of 3 the disk
        // changes after the first file went, as when another program works meanwhile.
        const bool disturbed = generated.Chance(3);
        std::string wrongAtAct;
        std::string happened;
        int trashed = 0;
        answers.beforeTrash = [&](const std::u16string& path) {
            wrongAtAct += WhyItMayNotGoNow(before, root, path);
        };
        answers.afterTrash = [&](const std::u16string& path) {
            if (disturbed && trashed++ == 0) {
                happened = Disturb(before, root, path, generated);
            }
        };
        switch (command) {
        case Command::Delete:
            view.OnCommand(cmd::kDelete);
            break;
        case Command::DeleteMarked:
            view.OnCommand(cmd::kDeleteMarked);
            break;
        case Command::Move:
            view.OnCommand(cmd::kMove);
            break;
        case Command::MoveMarked:
            view.OnCommand(cmd::kMoveMarked);
            break;
        case Command::DeleteKey:
            QTest::keyClick(view.List(), Qt::Key_Delete);
            break;
        case Command::CtrlM:
            QTest::keyClick(view.List(), Qt::Key_M, Qt::ControlModifier);
            break;
        case Command::PopupDeleteMarked:
            view.SetPopupRunner([](const Menu&, const QPoint&) { return cmd::kDeleteMarked; });
            view.ShowContextMenu(QPoint(10, 10));
            break;
        }
        if (answers.confirmations > 0) {
            ++asked;
            continue;
        }
        EXPECT_EQ(wrongAtAct, "") << "seed " << seed << ", " << NameOf(command) << ": " << told << happened;
        // Once the disk changed meanwhile, what went before the change is judged at its own moment only.
        const std::string wrong = happened.empty() ? Check(before, root) : std::string();
        removed += wrong.empty() && wrongAtAct.empty() ? 1 : 0;
        disturbedCases += happened.empty() ? 0 : 1;
        EXPECT_EQ(wrong, "") << "seed " << seed << ", " << NameOf(command) << ": " << told;
        EXPECT_EQ(model.CheckInvariants(), "") << "seed " << seed;
    }
    // The cases reach both sides of the rule, and the disk changes in the middle of some removals.
    EXPECT_GT(asked, 20);
    EXPECT_GT(removed, 20);
    EXPECT_GT(disturbedCases, 10);
}

} // namespace
