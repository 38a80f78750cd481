// Dialogs on Win32: DialogBoxParamA over the template compiled into the executable. The contract's
// procedure is a plain C++ function; Win32 calls a stdcall DLGPROC, so one trampoline hands every
// message of the running dialog to the procedure dialogBox was given.
#include "platform/dialog.h"

#include <windows.h>

namespace plat {
namespace {

// The procedure of the dialog this thread runs (a modal dialog runs on the thread that opened it).
thread_local DialogProc current = nullptr;

INT_PTR CALLBACK trampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return current ? current(reinterpret_cast<DialogWindow>(dialog), message, wParam, lParam) : FALSE;
}

HWND handle(DialogWindow w) { return reinterpret_cast<HWND>(w); }

LRESULT listMessage(DialogWindow dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendDlgItemMessageA(handle(dialog), id, message, wParam, lParam);
}

}  // namespace

intptr_t dialogBox(InstanceHandle instance, int templateId, DialogProc procedure, intptr_t initParam)
{
    DialogProc outer = current;
    current = procedure;
    INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(templateId), nullptr,
                                     trampoline, initParam);
    current = outer;
    return result;
}

bool endDialog(DialogWindow dialog, intptr_t result) { return EndDialog(handle(dialog), result) != 0; }

DialogWindow dialogItem(DialogWindow dialog, int id)
{
    return reinterpret_cast<DialogWindow>(GetDlgItem(handle(dialog), id));
}

intptr_t sendMessage(DialogWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return SendMessageA(handle(window), message, wParam, lParam);
}

void listReset(DialogWindow dialog, int id) { listMessage(dialog, id, LB_RESETCONTENT, 0, 0); }

int listAdd(DialogWindow dialog, int id, const char* text)
{
    return static_cast<int>(listMessage(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int listSetSelection(DialogWindow dialog, int id, int row)
{
    return static_cast<int>(listMessage(dialog, id, LB_SETCURSEL, static_cast<WPARAM>(row), 0));
}

int listSelection(DialogWindow dialog, int id) { return static_cast<int>(listMessage(dialog, id, LB_GETCURSEL, 0, 0)); }

bool screenSize(int* width, int* height)
{
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    return *width > 0 && *height > 0;
}

bool windowRect(DialogWindow window, ScreenRect* rect)
{
    RECT r;
    if (!GetWindowRect(handle(window), &r)) return false;
    *rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

bool moveWindow(DialogWindow window, int x, int y, int width, int height)
{
    return MoveWindow(handle(window), x, y, width, height, TRUE) != 0;
}

}  // namespace plat
