// Dialogs in the web page: template 101 (the table generated from zelk.rc) built as a page of its own
// by page.js, every control placed from its dialog units, the lists as list boxes. The page's clicks,
// selections, close box and Escape come back through zelk_web_dialog_event onto a queue that the
// dialog's thread (the caller of dialogBox) takes them from, so the procedure runs there, as on Win32.
#include "platform/dialog.h"

#include "platform/sdl/dialog_template.h"

#include <emscripten/emscripten.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Runs one modal dialog at a time by keeping its state in the shared `dialog` object and mirroring
// changes to the page through synchronous calls to the browser's thread. dialogBox fills that
// state from the template, has the page build it, sends the init message, then blocks on the queue
// and turns each event into a procedure call until endDialog has been called. Handles are the
// addresses of DialogObjects inside `dialog`, so they hold only until the next dialogBox clears
// the maps. The list functions update the local rows first and then the page, so reading a
// selection needs no call to it.
struct plat::DialogObject {
    int id;  // 0 for the dialog itself
};

namespace plat {
namespace {

// `row` counts only for kSelect; the other kinds ignore it.
struct PageEvent {
    int kind;  // kClick, kSelect, kClose, kCancel
    int id;
    int row;
};
// The page passes these as bare numbers, so page.js has to use the same values.
constexpr int kClick = 1, kSelect = 2, kClose = 3, kCancel = 4;

struct ListBox {
    std::vector<std::string> rows;
    int selection = kLbErr;
};

// The one dialog the page shows at a time.
struct {
    // Taken by both threads: the browser's thread checks `open` and appends to `events` under it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<PageEvent> events;
    bool open = false;
    bool ending = false;
    intptr_t result = 0;
    DialogObject self{0};
    // A map keeps its elements in place as others are added, so a control's address can serve as
    // its handle.
    std::map<int, DialogObject> controls;
    std::map<int, ListBox> lists;
} dialog;

void jsonString(std::string& out, const char* text)
{
    out += '"';
    for (const char* p = text ? text : ""; *p; ++p) {
        // Unsigned, because with a signed char a byte from 0x80 up would be negative and be taken
        // for a control character below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The template as the page builds it: positions in dialog units, styles as Win32's bits.
std::string describe(const DialogTemplate& t)
{
    std::string s = "{\"caption\":";
    jsonString(s, t.caption);
    s += ",\"width\":" + std::to_string(t.width) + ",\"height\":" + std::to_string(t.height) +
         ",\"fontPoints\":" + std::to_string(t.fontPoints) + ",\"controls\":[";
    for (int i = 0; i < t.controlCount; ++i) {
        const DialogControlTemplate& c = t.controls[i];
        if (i) s += ',';
        s += "{\"class\":";
        jsonString(s, c.className);
        s += ",\"text\":";
        jsonString(s, c.text);
        s += ",\"ordinal\":" + std::to_string(c.textOrdinal) + ",\"id\":" + std::to_string(c.id) +
             ",\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y) + ",\"width\":" +
             std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) + ",\"style\":" +
             std::to_string(c.style) + "}";
    }
    return s + "]}";
}

bool isDialog(DialogWindow w) { return w == &dialog.self; }

ListBox* listOf(DialogWindow d, int id)
{
    if (!isDialog(d)) return nullptr;
    auto it = dialog.lists.find(id);
    return it == dialog.lists.end() ? nullptr : &it->second;
}

}  // namespace

// Returns endDialog's result, or -1 when the template is unknown, the procedure is null, a dialog
// is already open or the page could not build it. It must not run on the browser's thread, which
// has to stay free to queue the events waited for here.
intptr_t dialogBox(InstanceHandle, int templateId, DialogProc procedure, intptr_t initParam)
{
    const DialogTemplate* t = nullptr;
    for (int i = 0; i < kDialogTemplateCount; ++i)
        if (kDialogTemplates[i].id == templateId) t = &kDialogTemplates[i];
    if (!t || !procedure || dialog.open) return -1;
    {
        std::lock_guard lock(dialog.mutex);
        dialog.events.clear();
        dialog.controls.clear();
        dialog.lists.clear();
        for (int i = 0; i < t->controlCount; ++i) {
            const DialogControlTemplate& c = t->controls[i];
            // Controls with a negative id get no handle, so dialogItem returns null for them.
            if (c.id < 0) continue;
            dialog.controls[c.id] = DialogObject{c.id};
            if (std::string(c.className) == "LISTBOX") dialog.lists[c.id];
        }
        // Set before the page builds the dialog, since events that arrive while it is false are
        // dropped.
        dialog.open = true;
        dialog.ending = false;
    }
    const std::string description = describe(*t);
    if (!MAIN_THREAD_EM_ASM_INT({ return zelkPage.dialogOpen(JSON.parse(UTF8ToString($0))); }, description.c_str())) {
        dialog.open = false;
        return -1;
    }
    // The first control with a tab stop: WS_TABSTOP is 0x00010000.
    DialogWindow first = nullptr;
    for (int i = 0; i < t->controlCount && !first; ++i)
        if ((t->controls[i].style & 0x00010000u) && t->controls[i].id >= 0) first = &dialog.controls[t->controls[i].id];
    // As on Win32, a true answer to the init message asks for the default focus; false means the
    // procedure has placed it itself.
    if (procedure(&dialog.self, kWmInitDialog, reinterpret_cast<uintptr_t>(first), initParam) && first)
        sendMessage(first, kWmSetFocus, 0, 0);
    MAIN_THREAD_EM_ASM({ zelkPage.dialogShown(); });

    // If the procedure ended the dialog during the init message, the loop is never entered.
    while (!dialog.ending) {
        PageEvent e;
        {
            // The lock is released before the procedure runs: the procedure may call the page and
            // wait for the browser's thread, which could itself be waiting for this mutex.
            std::unique_lock lock(dialog.mutex);
            dialog.arrived.wait(lock, [] { return !dialog.events.empty(); });
            e = dialog.events.front();
            dialog.events.pop_front();
        }
        switch (e.kind) {
        case kClick:
            // Packed as Win32 does: notification code in the high 16 bits, control id in the low
            // ones. Code 1 from control 5 would give 0x00010005.
            procedure(&dialog.self, kWmCommand, (kBnClicked << 16) | static_cast<uint32_t>(e.id),
                      reinterpret_cast<intptr_t>(dialogItem(&dialog.self, e.id)));
            break;
        case kSelect:
            // The row is checked again because the list may have been reset or refilled while the
            // event was queued.
            if (ListBox* l = listOf(&dialog.self, e.id); l && e.row >= 0 && e.row < static_cast<int>(l->rows.size())) {
                // Stored before the procedure is called, so that listSelection already gives the
                // new row there.
                l->selection = e.row;
                procedure(&dialog.self, kWmCommand, (kLbnSelChange << 16) | static_cast<uint32_t>(e.id),
                          reinterpret_cast<intptr_t>(dialogItem(&dialog.self, e.id)));
            }
            break;
        // Neither closing nor cancelling ends the dialog by itself; the procedure decides and
        // calls endDialog.
        case kClose: procedure(&dialog.self, kWmSysCommand, kScClose, 0); break;
        case kCancel: procedure(&dialog.self, kWmCommand, kIdCancel, 0); break;
        }
    }
    MAIN_THREAD_EM_ASM({ zelkPage.dialogClose(); });
    dialog.open = false;
    return dialog.result;
}

// Only records the result and the flag. The loop in dialogBox sees them once the current procedure
// call returns, and events still queued are not delivered.
bool endDialog(DialogWindow d, intptr_t result)
{
    if (!isDialog(d)) return false;
    dialog.result = result;
    dialog.ending = true;
    return true;
}

DialogWindow dialogItem(DialogWindow d, int id)
{
    if (!isDialog(d)) return nullptr;
    auto it = dialog.controls.find(id);
    return it == dialog.controls.end() ? nullptr : &it->second;
}

// Only kWmSetFocus has an effect; other messages are ignored, and the result is 0 either way.
intptr_t sendMessage(DialogWindow window, uint32_t message, uintptr_t, intptr_t)
{
    if (window && message == kWmSetFocus) MAIN_THREAD_EM_ASM({ zelkPage.dialogFocus($0); }, window->id);
    return 0;
}

void listReset(DialogWindow d, int id)
{
    ListBox* l = listOf(d, id);
    if (!l) return;
    *l = ListBox{};
    MAIN_THREAD_EM_ASM({ zelkPage.listReset($0); }, id);
}

// Rows keep the order they are added in, and the new row's index is returned: the fourth row added
// gives 3.
int listAdd(DialogWindow d, int id, const char* text)
{
    ListBox* l = listOf(d, id);
    if (!l || !text) return kLbErr;
    l->rows.emplace_back(text);
    MAIN_THREAD_EM_ASM({ zelkPage.listAdd($0, UTF8ToString($1)); }, id, text);
    return static_cast<int>(l->rows.size()) - 1;
}

// Row -1 clears the selection and returns kLbErr, the same value as a failure. The procedure gets
// no kLbnSelChange from here, only from a selection made on the page.
int listSetSelection(DialogWindow d, int id, int row)
{
    ListBox* l = listOf(d, id);
    if (!l) return kLbErr;
    if (row == -1) {
        l->selection = kLbErr;
    } else {
        if (row < 0 || row >= static_cast<int>(l->rows.size())) return kLbErr;
        l->selection = row;
    }
    MAIN_THREAD_EM_ASM({ zelkPage.listSelect($0, $1); }, id, l->selection);
    return row == -1 ? kLbErr : row;
}

int listSelection(DialogWindow d, int id)
{
    const ListBox* l = listOf(d, id);
    return l ? l->selection : kLbErr;
}

bool screenSize(int* width, int* height)
{
    *width = MAIN_THREAD_EM_ASM_INT({ return window.innerWidth; });
    *height = MAIN_THREAD_EM_ASM_INT({ return window.innerHeight; });
    return *width > 0 && *height > 0;
}

// The page lays the dialog out itself (centred a third of the way down, as the procedure asks).
bool windowRect(DialogWindow window, ScreenRect* rect)
{
    if (!isDialog(window)) return false;
    rect->left = MAIN_THREAD_EM_ASM_INT({ return zelkPage.dialogRect()[0]; });
    rect->top = MAIN_THREAD_EM_ASM_INT({ return zelkPage.dialogRect()[1]; });
    rect->right = MAIN_THREAD_EM_ASM_INT({ return zelkPage.dialogRect()[2]; });
    rect->bottom = MAIN_THREAD_EM_ASM_INT({ return zelkPage.dialogRect()[3]; });
    return true;
}

bool moveWindow(DialogWindow window, int x, int y, int width, int height)
{
    if (!isDialog(window)) return false;
    MAIN_THREAD_EM_ASM({ zelkPage.dialogMove($0, $1, $2, $3); }, x, y, width, height);
    return true;
}

}  // namespace plat

// The page's side of the dialog, on the browser's thread.
extern "C" EMSCRIPTEN_KEEPALIVE void zelk_web_dialog_event(int kind, int id, int row)
{
    using namespace plat;
    std::lock_guard lock(dialog.mutex);
    // Events that arrive after the dialog has closed are discarded.
    if (!dialog.open) return;
    dialog.events.push_back({kind, id, row});
    dialog.arrived.notify_all();
}
