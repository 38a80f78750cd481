// A dialog for the setup procedure's tests: the platform's dialog contract over plain list records, and
// ZSS's device name table over a list the test sets. dialogBox sends WM_INITDIALOG, then plays the
// viewer's part the test scripted, and answers what the procedure gave endDialog.
#pragma once
#include "platform/dialog.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct ListBox {
    std::vector<std::string> rows;
    int selection = plat::kLbErr;
    int resets = 0;
};

struct Dialog {
    std::map<int, ListBox> lists;
    plat::ScreenRect rect{10, 20, 10 + 587, 20 + 400};  // where the backend first put it
    int screenWidth = 1024, screenHeight = 768;
    bool canCreate = true;
    std::function<void()> viewer;  // the viewer's part, run once the dialog is up
    // What the procedure did.
    bool ended = false;
    intptr_t result = 0;
    int focusSentTo = 0;
    intptr_t initAnswer = 0;

    // The viewer's actions, each sent to the procedure as the platform would.
    void select(int list, int row);  // a click or arrow key on a row (or -1: the list left empty)
    void click(int button);
    void sysCommand(uintptr_t command);
    void escape();
};

// A fresh dialog, and the sound devices ZSS reports (entry 0 is "No Sound").
Dialog& reset(std::vector<std::string> soundDevices);
Dialog& current();

// What the procedure was given as its handle.
plat::DialogWindow window();

}  // namespace fake
