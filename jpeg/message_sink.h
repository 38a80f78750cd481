// The JPEG decoder's reporting channel, handed to each decode: every segment it finds and every failure
// becomes a line of text passed to writeText, and the kind of the last failure stays in status. A sink
// is not locked: one decode at a time uses it.
#pragma once
#include "runtime/printf_format.h"

namespace zelk {

// Status codes the decoder stores; nothing resets them.
inline constexpr int kJpegOutOfMemory = 1;
inline constexpr int kJpegInvalidData = 3;
inline constexpr int kJpegUnsupported = 4;

using WriteTextFunction = int (*)(const char* text);

struct MessageSink {
    WriteTextFunction writeText;  // may be null: then nothing is formatted or written
    int status;                   // code of the last failure reported, 0 at first
    int bgrOrder;                 // 0: decoded pixels red, green, blue; non-zero: blue, green, red
};

// The start-up's sink, which the image loader decodes with unless given another; writeText starts as
// printToConsole.
extern MessageSink messageSink;

// Formats printf-style into a 1024-character buffer (longer text is cut) and returns what writeText
// returns for it; 0 without formatting when writeText is null.
int report(MessageSink& sink, const char* format, ...) ZELK_PRINTF(2, 3);

void setStatus(MessageSink& sink, int code);

// A failure in one line: reports the text, stores the status code and answers 0, so a check can end
// with `return fail(...)`.
int fail(MessageSink& sink, int code, const char* format, ...) ZELK_PRINTF(3, 4);

inline int bgrOrder(const MessageSink& sink) { return sink.bgrOrder; }

// Writes the text to standard output and flushes it; returns the flush's result.
int printToConsole(const char* text);

inline constexpr int kMessageSize = 1024;

}  // namespace zelk
