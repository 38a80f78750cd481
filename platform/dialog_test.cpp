// The dialog contract on the real backend, over template 101 of the program's resources: what the
// procedure is given and what the list-box and window operations answer. Needs a display (label gl).
#include "platform/dialog.h"

#include "platform/failing_new.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Seen {
    bool firstStopIsStart = false;
    bool knownItem = false, unknownItem = false;
    std::vector<int> answers;  // the list operations' answers, in the order made
    int screenWidth = 0, screenHeight = 0;
    plat::ScreenRect before, after;
};

// Everything happens on WM_INITDIALOG, before the dialog is shown, and ends it there.
intptr_t probe(plat::DialogWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != plat::kWmInitDialog) return 0;
    Seen& s = *reinterpret_cast<Seen*>(lParam);
    s.firstStopIsStart = reinterpret_cast<plat::DialogWindow>(wParam) == plat::dialogItem(dialog, 1003);
    s.knownItem = plat::dialogItem(dialog, 1016) != nullptr;
    s.unknownItem = plat::dialogItem(dialog, 4242) == nullptr;

    constexpr int list = 1016;
    plat::listReset(dialog, list);
    std::vector<int>& a = s.answers;
    a.push_back(plat::listSelection(dialog, list));  // an empty list selects nothing
    for (const char* row : {"first", "second", "third"}) a.push_back(plat::listAdd(dialog, list, row));
    a.push_back(plat::listSelection(dialog, list));  // rows added, still nothing selected
    a.push_back(plat::listSetSelection(dialog, list, 2));
    a.push_back(plat::listSelection(dialog, list));
    a.push_back(plat::listSetSelection(dialog, list, 3));  // past the end: refused, the selection kept
    a.push_back(plat::listSelection(dialog, list));
    plat::listSetSelection(dialog, list, 1);
    a.push_back(plat::listSetSelection(dialog, list, -1));  // clears, answering "no row"
    a.push_back(plat::listSelection(dialog, list));
    plat::listSetSelection(dialog, list, 0);
    plat::listReset(dialog, list);
    a.push_back(plat::listSelection(dialog, list));

    plat::screenSize(&s.screenWidth, &s.screenHeight);
    plat::windowRect(dialog, &s.before);
    plat::moveWindow(dialog, 10, 20, s.before.right - s.before.left, s.before.bottom - s.before.top);
    plat::windowRect(dialog, &s.after);
    plat::endDialog(dialog, 42);
    return 1;
}

TEST(Dialog, TemplateListsAndWindowOperations)
{
    Seen s;
    EXPECT_EQ(plat::dialogBox(plat::moduleHandle(), 101, probe, reinterpret_cast<intptr_t>(&s)), 42);
    EXPECT_TRUE(s.firstStopIsStart);
    EXPECT_TRUE(s.knownItem);
    EXPECT_TRUE(s.unknownItem);
    EXPECT_EQ(s.answers, (std::vector<int>{-1, 0, 1, 2, -1, 2, 2, -1, 2, -1, -1, -1}));

    EXPECT_GT(s.screenWidth, 0);
    EXPECT_GT(s.screenHeight, 0);
    int width = s.before.right - s.before.left, height = s.before.bottom - s.before.top;
    // 290 x 185 dialog units are wider than tall and at least a pixel per unit.
    EXPECT_GE(width, 290);
    EXPECT_GE(height, 185);
    EXPECT_GT(width, height);
    EXPECT_EQ(s.after.left, 10);
    EXPECT_EQ(s.after.top, 20);
    EXPECT_EQ(s.after.right - s.after.left, width);
    EXPECT_EQ(s.after.bottom - s.after.top, height);
}

TEST(Dialog, ATemplateThatDoesNotExistCannotBeCreated)
{
    EXPECT_EQ(plat::dialogBox(plat::moduleHandle(), 999, probe, 0), -1);
}

intptr_t endAtOnce(plat::DialogWindow dialog, uint32_t message, uintptr_t, intptr_t)
{
    if (message == plat::kWmInitDialog) plat::endDialog(dialog, 7);
    return 0;
}

// Memory running out while the backend builds the dialog (its font, its controls' records) is the
// dialog's failure, never an exception: each allocation in turn fails.
TEST(Dialog, AFailedAllocationIsAFailureNotAnException)
{
    int made = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        plat::failNthNew(n);
        intptr_t result = 0;
        EXPECT_NO_THROW(result = plat::dialogBox(plat::moduleHandle(), 101, endAtOnce, 0));
        made = plat::failNthNew(0);
        if (made < n) {
            EXPECT_EQ(result, 7) << "with every allocation made the dialog works";
            break;
        }
        EXPECT_TRUE(result == 7 || result == -1) << result;
    }
    std::printf("allocations of a dialog: %d\n", made);
}

}  // namespace
