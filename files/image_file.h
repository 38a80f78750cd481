// The image loader over the file layer: a JPEG file by its short name ("zelk2.jpg" for
// "Files\zelk2.jpg") decoded into a new picture. Main thread only, like the layer. The decoder's
// trace and, on failure, its chain of error lines go through the sink given (the start-up's by
// default), gathered into a few large pieces that reach its writer once the decode is done, and a
// failure's status into its status; the loader itself shows nothing and never ends the process.
#pragma once
#include "jpeg/image.h"
#include "jpeg/message_sink.h"

namespace zelk {

// A new RgbImage owned by the caller (delete it), or null when the name does not fit, the file is
// missing or empty, or it does not decode. The file is closed again in every case.
RgbImage* loadImageFile(const char* shortName, MessageSink& sink = messageSink);

}  // namespace zelk
