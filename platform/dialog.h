// Platform contract: a modal dialog built from a resource template and driven by a dialog procedure,
// shaped after DialogBoxParamA and the calls a dialog procedure makes on itself and its controls, so
// one procedure serves both backends. Message, notification and command numbers are Win32's.
//
// Threads: everything here runs on the thread that called dialogBox, the procedure included.
#pragma once
#include <cstdint>

#include "platform/system.h"
#include "platform/window.h"  // the message numbers both share (WM_SETFOCUS)

namespace plat {

// The dialog or one of its controls (HWND on Windows).
using DialogWindow = struct DialogObject*;

// Dialog procedure: (dialog, message, wParam, lParam) -> TRUE when it handled the message.
using DialogProc = intptr_t (*)(DialogWindow, uint32_t, uintptr_t, intptr_t);

// Before the dialog is shown. wParam: the first control with a tab stop, lParam: dialogBox's
// initParam. Answering TRUE gives that control the keyboard focus.
inline constexpr uint32_t kWmInitDialog = 0x0110;
// A control's notification: wParam = notification code << 16 | control id, lParam: the control.
inline constexpr uint32_t kWmCommand = 0x0111;
// A window-menu or caption command: wParam is an SC_ code whose low four bits the system uses itself.
inline constexpr uint32_t kWmSysCommand = 0x0112;

inline constexpr uint32_t kBnClicked = 0;      // a push button was pressed (mouse, Space or Enter)
inline constexpr uint32_t kLbnSelChange = 1;   // the viewer changed a list box's selection
inline constexpr uintptr_t kScClose = 0xF060;  // the close box, the window menu's Close, Alt+F4
inline constexpr uintptr_t kScMask = 0xFFF0;   // what of wParam names the command
inline constexpr int kIdCancel = 2;            // the command Escape sends
inline constexpr int kLbErr = -1;              // a list box's "no such row" / "no selection"

// DialogBoxParamA: builds dialog `templateId` from the module's resources, owned by no window, sends
// WM_INITDIALOG, shows it and runs it modally until the procedure calls endDialog; answers the result
// given there, or -1 when the dialog cannot be created (no display, no such template, a template the
// backend cannot build). The keyboard works as in a Win32 dialog: Tab and Shift+Tab through the
// controls with tab stops in template order, arrows within a list box, Enter presses the focused push
// button or else the default one, Space the focused button, Escape sends command kIdCancel.
intptr_t dialogBox(InstanceHandle instance, int templateId, DialogProc procedure, intptr_t initParam);

// Ends the modal loop of dialogBox with `result` once the procedure returns. False for a control.
bool endDialog(DialogWindow dialog, intptr_t result);

// The dialog's control with that identifier, or null.
DialogWindow dialogItem(DialogWindow dialog, int id);

// SendMessage: delivers the message at once and answers its result. The Linux backend knows
// WM_SETFOCUS (the control takes the keyboard focus, answer 0); anything else answers 0.
intptr_t sendMessage(DialogWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// List boxes, addressed by dialog and control identifier as SendDlgItemMessageA with LB_ messages.
// None of these notifies the procedure: only the viewer's changes send kLbnSelChange.
void listReset(DialogWindow dialog, int id);                  // LB_RESETCONTENT: no rows, no selection
int listAdd(DialogWindow dialog, int id, const char* text);   // LB_ADDSTRING (unsorted): the row, or kLbErr
int listSetSelection(DialogWindow dialog, int id, int row);   // LB_SETCURSEL, scrolled into view: the row;
                                                              // -1 clears (kLbErr); no such row: kLbErr, unchanged
int listSelection(DialogWindow dialog, int id);               // LB_GETCURSEL: the row, or kLbErr for none

// The primary display's size in pixels (GetSystemMetrics SM_CXSCREEN, SM_CYSCREEN); false if unknown.
bool screenSize(int* width, int* height);

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // screen pixels, right and bottom exclusive
};

// GetWindowRect and MoveWindow (repainting) of the dialog: its outer rectangle, frame and caption
// included, the one a move places. The Linux backend knows the dialog itself, not its controls.
bool windowRect(DialogWindow window, ScreenRect* rect);
bool moveWindow(DialogWindow window, int x, int y, int width, int height);

}  // namespace plat
