// The status texts and the pre-initialisation settings.
#include <algorithm>

#include "zss/zss.h"

namespace zelk {

// Holds the status code that library calls leave behind, the texts to show for it, and the
// settings made before the mixer starts. A call that fails stores its code in zssStatus, and the
// caller uses that number as the index into zssErrorText. zssPreInit fills zssSettings and resets
// the status.
int zssStatus = 0;

// The position in the list is the code, so adding or removing an entry shifts the text of each
// later code. Too few entries would still compile and leave null pointers at the end.
const char* const zssErrorText[kZssStatusCount] = {
    "[ZSS] No error",                                     // 0
    "[ZSS] Insufficient memory",                          // 1
    "[ZSS] File not found or invalid filename",           // 2
    "[ZSS] DPMI fatal service error",                     // 3
    "[ZSS] User abort",                                   // 4
    "[ZSS] General convenience function error",           // 5
    "", "", "", "", "", "", "", "", "", "",               // 6..15
    "[ZSS] IT module is pre-V2.02",                       // 16
    "[ZSS] IT module is not instrument enabled",          // 17
    "[ZSS] IT module must use linear slides",             // 18
    "[ZSS] IT module must not use old effects",           // 19
    "[ZSS] IT module must not use compatible Gxx",        // 20
    "[ZSS] IT module must contain orders to play",        // 21
    "[ZSS] IT module is damaged or truncated",            // 22
    "", "", "", "", "", "", "", "", "",                   // 23..31
    "[ZSS] Bad device selection",                         // 32
    "[ZSS] Soundcard not found or initialisation error",  // 33
    "[ZSS] Requested data type not supported by device",  // 34
    "[ZSS] Requested IRQ or DMA not supported by device", // 35
    "[ZSS] Pre-initialisation out of range",              // 36
    "[ZSS] Parameter outside valid range",                // 37
    "", "", "", "", "", "", "", "", "", "",               // 38..47
    "[ZSS] Direct Sound failure",                         // 48
    "[ZSS] No Sound driver error",                        // 49
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", // 50..63
};

ZSSSettings zssSettings;

// Values out of range are adjusted, not refused, so the call returns 1 whatever it gets: (200000,
// 20000, 0, -1) is stored as 100000, 10000, 1, 0.
int zssPreInit(int silentTickLimit, int bufferLengthMs, int echoShift, int blockSpan)
{
    zssSettings.silentTickLimit = std::clamp(silentTickLimit, 1, 100000);
    zssSettings.bufferLengthMs = std::clamp(bufferLengthMs, 200, 10000);
    zssSettings.echoShift = std::clamp(echoShift, 1, 4);
    // Out of range means "no wrap limit", not the nearest limit.
    zssSettings.blockSpan = (blockSpan < 0 || blockSpan > 8192) ? 0 : blockSpan;
    zssStatus = kZssOk;
    return 1;
}

}  // namespace zelk
