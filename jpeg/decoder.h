// The baseline JFIF decoder. It accepts one narrow profile and rejects everything else with a chain of
// error lines through the sink it is given (one line where the failure is found, one more per level on
// the way out, ending "Error decoding file\n") and a status code in that sink (kJpegOutOfMemory,
// kJpegInvalidData, kJpegUnsupported):
//   - SOI followed at once by an APP0 segment with the identifier "JFIF\0";
//   - one SOF0 frame, 8-bit precision, three components with ids 1, 2, 3 (Y, Cb, Cr), sampling factors
//     1 to 4 that each divide the largest, at most kJpegMaxPixels pixels;
//   - one interleaved scan of all three components with Ss 0, Se 63, Ah = Al = 0;
//   - 8-bit quantisation tables and Huffman tables with ids 0 to 3; restart intervals.
// Every segment found is narrated through the same sink, so a decode prints a trace. The decoder never
// reads or writes outside its buffers, whatever the file says, and keeps nothing between decodes but
// the sink's status.
#pragma once
#include "jpeg/image.h"
#include "jpeg/message_sink.h"

#include <span>

namespace zelk {

// The largest picture taken: 2^27 pixels (16384 x 8192), 384 MiB decoded. A frame header may ask for
// 65535 x 65535, which no memory holds; beyond the limit the frame is refused before any allocation.
inline constexpr int kJpegMaxPixels = 1 << 27;

// Decodes the bytes, which are read in place and must stay until the call returns; the sink's bgrOrder
// orders the pixels. 1: *image is a new picture owned by the caller. 0: *image is null and the sink
// holds the failure's status; nothing of the decode survives.
int decodeJpegImage(std::span<const unsigned char> bytes, MessageSink& sink, RgbImage** image);

}  // namespace zelk
