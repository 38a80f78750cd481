#include "jpeg/message_sink.h"

#include <cstdarg>
#include <cstdio>

namespace zelk {

MessageSink messageSink = {printToConsole, 0, 0};

int report(MessageSink& sink, const char* format, ...)
{
    if (!sink.writeText) return 0;
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return sink.writeText(text);
}

void setStatus(MessageSink& sink, int code) { sink.status = code; }

int printToConsole(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout);
}

}  // namespace zelk
