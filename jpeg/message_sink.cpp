/*
 * Both variadic functions pass their va_list to one formatter, which cuts the text to a stack
 * buffer and hands it to the sink's writer.
 */
#include "jpeg/message_sink.h"

#include <cstdarg>
#include <cstdio>

namespace zelk {

MessageSink messageSink = {printToConsole, 0, 0};

static int reportList(MessageSink& sink, const char* format, va_list args)
{
    if (!sink.writeText) return 0;
    char text[kMessageSize];
    std::vsnprintf(text, sizeof text, format, args);
    return sink.writeText(text);
}

int report(MessageSink& sink, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = reportList(sink, format, args);
    va_end(args);
    return result;
}

void setStatus(MessageSink& sink, int code) { sink.status = code; }

int fail(MessageSink& sink, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportList(sink, format, args);
    va_end(args);
    // Stored even when writeText is null, since reportList's result is ignored.
    setStatus(sink, code);
    return 0;
}

int printToConsole(const char* text)
{
    // fputs adds no newline, so callers can build a line from several pieces.
    std::fputs(text, stdout);
    return std::fflush(stdout);
}

}  // namespace zelk
