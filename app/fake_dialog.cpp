/*
 * Stands in for the platform's dialog calls and the sound device table, over records in memory. A
 * test calls reset, sets the record's fields and viewer, then enters dialogBox, which sends the
 * opening message, runs the viewer's script and reports how the dialog ended. The script's actions
 * go straight into setupDialogProc, whose calls through plat read and write that same record. The
 * record, the device names and the handles are globals, so only one dialog can be in play at a
 * time.
 */
#include "app/fake_dialog.h"

#include "app/setup_dialog.h"

#include <memory>

struct plat::DialogObject {
    int id;  // 0 for the dialog itself
};

namespace fake {
namespace {

Dialog dialog;
std::vector<std::string> soundDevices;
std::map<int, std::unique_ptr<plat::DialogObject>> objects;

// Makes the object on first request and then keeps it, so an id maps to the same pointer across
// resets and handles can be compared by address.
plat::DialogObject* object(int id)
{
    std::unique_ptr<plat::DialogObject>& o = objects[id];
    if (!o) o.reset(new plat::DialogObject{id});
    return o.get();
}

// Notification 1 from control 1016 (0x3F8) packs to 0x103F8; the id must fit in the low 16 bits.
uintptr_t command(uint32_t notification, int id) { return static_cast<uintptr_t>(notification) << 16 | id; }

}  // namespace

Dialog& reset(std::vector<std::string> devices)
{
    // Assigns over the same object, so references handed out earlier stay valid but show the new
    // dialog.
    dialog = Dialog{};
    soundDevices = std::move(devices);
    return dialog;
}

Dialog& current() { return dialog; }
plat::DialogWindow window() { return object(0); }

void Dialog::select(int list, int row)
{
    // Stored before the message goes out, because the procedure reads the row back through
    // listSelection.
    lists[list].selection = row;
    zelk::setupDialogProc(window(), plat::kWmCommand, command(plat::kLbnSelChange, list), 0);
}

void Dialog::click(int button)
{
    zelk::setupDialogProc(window(), plat::kWmCommand, command(plat::kBnClicked, button), 0);
}

void Dialog::sysCommand(uintptr_t command)
{
    zelk::setupDialogProc(window(), plat::kWmSysCommand, command, 0);
}

void Dialog::escape() { click(plat::kIdCancel); }

}  // namespace fake

namespace plat {

intptr_t dialogBox(InstanceHandle, int templateId, DialogProc procedure, intptr_t initParam)
{
    fake::Dialog& d = fake::dialog;
    if (!d.canCreate || templateId != zelk::kSetupDialogTemplate) return -1;
    d.initAnswer = procedure(fake::window(), kWmInitDialog, 0, initParam);
    // A procedure that ends the dialog while opening leaves the viewer no turn.
    if (d.viewer && !d.ended) d.viewer();
    // A real dialog would wait for more; a script that never ends it is a broken test.
    return d.ended ? d.result : -2;
}

bool endDialog(DialogWindow window, intptr_t result)
{
    if (window != fake::window()) return false;
    fake::dialog.ended = true;
    fake::dialog.result = result;
    return true;
}

DialogWindow dialogItem(DialogWindow window, int id)
{
    return window == fake::window() ? fake::object(id) : nullptr;
}

intptr_t sendMessage(DialogWindow window, uint32_t message, uintptr_t, intptr_t)
{
    if (window && message == kWmSetFocus) fake::dialog.focusSentTo = window->id;
    return 0;
}

void listReset(DialogWindow, int id)
{
    fake::ListBox& list = fake::dialog.lists[id];
    list.rows.clear();
    list.selection = kLbErr;
    ++list.resets;
}

int listAdd(DialogWindow, int id, const char* text)
{
    fake::ListBox& list = fake::dialog.lists[id];
    list.rows.push_back(text);
    return static_cast<int>(list.rows.size()) - 1;
}

int listSetSelection(DialogWindow, int id, int row)
{
    fake::ListBox& list = fake::dialog.lists[id];
    bool exists = row >= 0 && row < static_cast<int>(list.rows.size());
    // -1 clears the selection; any other row outside the list leaves it as it was. Both answer
    // kLbErr.
    if (exists || row == -1) list.selection = exists ? row : kLbErr;
    return exists ? row : kLbErr;
}

int listSelection(DialogWindow, int id) { return fake::dialog.lists[id].selection; }

bool screenSize(int* width, int* height)
{
    *width = fake::dialog.screenWidth;
    *height = fake::dialog.screenHeight;
    return true;
}

bool windowRect(DialogWindow, ScreenRect* rect)
{
    *rect = fake::dialog.rect;
    return true;
}

bool moveWindow(DialogWindow, int x, int y, int width, int height)
{
    fake::dialog.rect = {x, y, x + width, y + height};
    return true;
}

}  // namespace plat

namespace zelk {

int zssDeviceCount() { return static_cast<int>(fake::soundDevices.size()); }
// The pointer holds only until reset replaces the names; an index out of range throws.
const char* zssDeviceName(int index) { return fake::soundDevices.at(index).c_str(); }
int zssHasDevices() { return fake::soundDevices.size() > 1 ? 1 : 0; }

}  // namespace zelk
