// The main menu bar and the popups as Qt shows them: the tree walked on the rendered bar, the shared
// actions across a language switch, and choosing from a popup.
#include "tests/ui/core/MenuOutline.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/CommandActions.h"
#include "ui/Images.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The image id whose picture an action shows, or 0.
uint32_t ImageIdOf(const QIcon& icon) {
    // A null icon is the one case that returns 0, and 0 keeps the outline line free of an " @"
    // part.
    if (icon.isNull()) {
        return 0;
    }
    // Icons are matched by rendering both at 16x16 and comparing the images, not by object
    // identity. Two ids that render to the same image would report whichever comes first in the
    // list below.
    const QImage shown = icon.pixmap(16, 16).toImage();
    // Only the ids listed here can be recognised. The first id whose picture matches wins.
    for (const uint32_t id :
         {img::kStart, img::kPause, img::kStop, img::kSavePlaylist, img::kOptions, img::kAbout, img::kGroup1,
          img::kAutomark, img::kRearrange, img::kStartAnalyze}) {
        if (ImageIcon(id).pixmap(16, 16).toImage() == shown) {
            return id;
        }
    }
    // Returning 1 rather than 0 still makes OutlineMenu append " @1", so a picture nobody expected
    // shows up in the outline instead of vanishing from it.
    return 1; // an image of no known id
}

// Walks the menu depth first and appends one line per action, with each submenu's items indented
// two more spaces than the submenu's own line. Separators give "---" and submenus give "text >".
// Commands give "text #id", followed in this fixed order by " @image", " [x]" or " [ ]", and "
// off". So a disabled command with a picture reads "text #id @image off", and expected outlines
// must use that order.
void OutlineMenu(const QMenu& menu, const std::string& indent, std::vector<std::string>& lines) {
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.push_back(indent + "---");
        } else if (action->menu() != nullptr) {
            // The submenu's own line is pushed before recursing, so its children follow it and the
            // outline reads in tree order.
            lines.push_back(indent + OutlineText(FromQString(action->text())) + " >");
            OutlineMenu(*action->menu(), indent + "  ", lines);
        } else {
            // The command id is kept in the action's data. An action with no data gives 0 from
            // toUInt.
            std::string line = indent + OutlineText(FromQString(action->text())) + " #" +
                               std::to_string(action->data().toUInt());
            if (const uint32_t image = ImageIdOf(action->icon()); image != 0) {
                line += " @" + std::to_string(image);
            }
            if (action->isCheckable()) {
                line += action->isChecked() ? " [x]" : " [ ]";
            }
            if (!action->isEnabled()) {
                line += " off";
            }
            lines.push_back(line);
        }
    }
}

// Each top-level entry is dereferenced as a menu without a check, so every action on the bar must
// carry a popup. Top-level lines get no indent, and their items get two spaces.
std::vector<std::string> OutlineBar(const QMenuBar& bar) {
    std::vector<std::string> lines;
    for (const QAction* top : bar.actions()) {
        lines.push_back(OutlineText(FromQString(top->text())) + " >");
        OutlineMenu(*top->menu(), "  ", lines);
    }
    return lines;
}

// Members are built in declaration order. m_frame must already exist when m_actions is given its
// address, and the members are destroyed in reverse order.
class MenuRendererTest : public ::testing::Test {
protected:
    TwoLanguages m_languages;
    QMainWindow m_frame;
    CCommandActions m_actions{&m_frame};
};

TEST_F(MenuRendererTest, MainMenuBarShowsTheTree) {
    // AssignMainMenu builds the bar from the shared actions. The whole rendered tree is then
    // compared with the expected outline in one step.
    ASSERT_EQ(AssignMainMenu(m_frame, m_actions), S_OK);
    EXPECT_EQ(OutlineBar(*m_frame.menuBar()), MainMenuOutline());
    // The shortcut column takes what follows a tab; the bar's texts have none, the popups keep theirs.
    EXPECT_EQ(m_actions.Find(cmd::kStart), nullptr);
    ASSERT_NE(m_actions.Find(cmd::kPause), nullptr);
    // Pause is a plain command entry; no submenu is attached to its action.
    EXPECT_TRUE(m_actions.Find(cmd::kPause)->menu() == nullptr);
}

// Rebuilding after a language switch must give a new bar but reuse the same QAction objects.
// States set on them before the switch then survive, and only their texts are retranslated.
TEST_F(MenuRendererTest, LanguageSwitchKeepsActionsAndTheirStates) {
    ASSERT_EQ(AssignMainMenu(m_frame, m_actions), S_OK);
    QAction* pause = m_actions.Find(cmd::kPause);
    QAction* toolbar = m_actions.Find(cmd::kViewToolbar);
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(toolbar, nullptr);
    pause->setEnabled(false);
    toolbar->setChecked(true);
    // The old bar is only compared by address afterwards, never dereferenced, since the rebuild
    // replaces it.
    const QMenuBar* before = m_frame.menuBar();

    // The language must change before the second AssignMainMenu so that the new bar's texts come
    // out translated.
    ASSERT_EQ(CTranslator::SetLanguage(u"Deutsch"), S_OK);
    ASSERT_EQ(AssignMainMenu(m_frame, m_actions), S_OK);
    EXPECT_NE(m_frame.menuBar(), before);
    EXPECT_EQ(m_actions.Find(cmd::kPause), pause);
    EXPECT_EQ(pause->text(), QStringLiteral("&Anhalten"));
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_TRUE(toolbar->isChecked());
    // Language entries start at kLanguageFirst. The current language is the checked one, and the
    // next entry is unchecked.
    EXPECT_EQ(m_actions.Find(cmd::kLanguageFirst)->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(m_actions.Find(cmd::kLanguageFirst)->isChecked());
    EXPECT_FALSE(m_actions.Find(cmd::kLanguageFirst + 1)->isChecked());

    const std::vector<std::string> outline = OutlineBar(*m_frame.menuBar());
    EXPECT_EQ(outline.front(), "&Dateien >");
    // In the rebuilt outline, two spaces mark an entry of a top menu and four spaces an entry of a
    // submenu. The strings must match OutlineMenu's format exactly.
    EXPECT_NE(std::find(outline.begin(), outline.end(), "  &Anhalten #32803 @232 off"), outline.end());
    EXPECT_NE(std::find(outline.begin(), outline.end(), "    &Toolbar #59392 [x]"), outline.end());
}

TEST_F(MenuRendererTest, SharedActionsReachTheHandlerOnce) {
    std::vector<uint32_t> received;
    // The handler is set before the bar is built. A duplicate connection would show up as a
    // repeated id in received.
    m_actions.SetHandler([&received](uint32_t id) { received.push_back(id); });
    ASSERT_EQ(AssignMainMenu(m_frame, m_actions), S_OK);
    m_actions.Find(cmd::kStartAnalyze)->trigger();
    m_actions.Find(cmd::kLanguageFirst)->trigger();
    // Each trigger must reach the handler exactly once and in order, including a language entry.
    EXPECT_EQ(received, (std::vector<uint32_t>{cmd::kStartAnalyze, cmd::kLanguageFirst}));
}

// Picks the item of `id` in the popup that is open once the event loop runs, or closes it with Escape.
void ChooseInOpenPopup(uint32_t id) {
    // A zero-delay single shot runs once an event loop turns, which here is the modal loop inside
    // ExecPopup. It must therefore be queued before the blocking ExecPopup call.
    QTimer::singleShot(0, [id] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failed assertion inside the lambda only returns from the lambda, not from the test.
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions()) {
            // Only the popup's own top-level actions are searched. An id of 0 never matches, so it
            // always falls through to Escape.
            if (id != 0 && action->data().toUInt() == id) {
                // Clicking the centre of the item's rectangle chooses it as a user would.
                QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
                return;
            }
        }
        // Escape dismisses the popup, so ExecPopup returns 0.
        QTest::keyClick(popup, Qt::Key_Escape);
    });
}

TEST_F(MenuRendererTest, PopupReturnsTheChosenCommand) {
    m_frame.show();
    const Menu results = CResGenerator::CreateResultsMenu(true, 3, 2, 4, 3);
    ChooseInOpenPopup(cmd::kIgnore);
    // ExecPopup returns the chosen command's id, and after Escape it returns 0.
    EXPECT_EQ(ExecPopup(results, m_frame.geometry().center(), &m_frame), cmd::kIgnore);
    ChooseInOpenPopup(0);
    EXPECT_EQ(ExecPopup(results, m_frame.geometry().center(), &m_frame), 0u);

    // Over the shared actions the handler runs as well.
    std::vector<uint32_t> received;
    // The handler is set only now, so the two results-menu choices above are not recorded.
    m_actions.SetHandler([&received](uint32_t id) { received.push_back(id); });
    ChooseInOpenPopup(cmd::kStart);
    // Passing m_actions runs the popup over the shared actions, so the choice both comes back as
    // the result and goes to the handler.
    EXPECT_EQ(ExecPopup(CResGenerator::CreateTrayMenu(true, false, false), m_frame.geometry().center(),
                        &m_frame, &m_actions),
              cmd::kStart);
    EXPECT_EQ(received, (std::vector<uint32_t>{cmd::kStart}));
    EXPECT_FALSE(m_actions.Find(cmd::kPause)->isEnabled());
}

} // namespace
