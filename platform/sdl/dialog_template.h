// Dialog templates on Linux, generated at build time from resources/zelk.rc's DIALOG statements (the
// script windres compiles for Windows): positions and sizes in dialog units, styles as Win32's bits.
#pragma once
#include <cstdint>

namespace plat {

struct DialogControlTemplate {
    const char* className;  // "BUTTON", "STATIC", "LISTBOX"
    const char* text;       // null when the text is an ordinal
    int textOrdinal;        // a resource id (an SS_ICON's icon)
    int id;                 // -1 for none
    int x, y, width, height;
    uint32_t style;
};

struct DialogTemplate {
    int id;
    int x, y, width, height;
    uint32_t style;
    const char* caption;
    int fontPoints;        // 0 and null: no FONT statement
    const char* fontName;
    const DialogControlTemplate* controls;
    int controlCount;
};

extern const DialogTemplate kDialogTemplates[];
extern const int kDialogTemplateCount;

}  // namespace plat
