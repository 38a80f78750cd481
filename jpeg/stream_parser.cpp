// The front half of the decoder: the byte layer, the marker parser and the segment readers. Each check
// reports one line and returns 0; every caller on the way out adds its own line.
#include "jpeg/decoder_local.h"

#include <algorithm>
#include <new>

namespace zelk {

// Runs one decode on a heap object that lives for this call. The picture is released from the
// decoder before the delete, so on a return of 1 the caller owns *image; on 0 it is still the null
// set at the top.
int decodeJpegImage(std::span<const unsigned char> bytes, MessageSink& sink, RgbImage** image)
{
    *image = nullptr;
    JpegDecoder* decoder = new (std::nothrow) JpegDecoder;
    if (!decoder) {
        report(sink, "Error - insufficient memory for the decoder\n");
        setStatus(sink, kJpegOutOfMemory);
        report(sink, "Error decoding file\n");
        return 0;
    }
    int result = decoder->decode(bytes, sink, image);
    delete decoder;
    return result;
}

// Sets up the per-file state that the readers share, then lets parseMarkers consume the whole
// stream. The picture is handed out after a parse that reached EOI, so a file that breaks off
// halfway gives no partial image.
int JpegDecoder::decode(std::span<const unsigned char> bytes, MessageSink& messages, RgbImage** image)
{
    input = bytes;
    sink = &messages;
    bgr = bgrOrder(messages) != 0;
    position = 0;
    pastEndReported = false;
    restartInterval = 0;
    for (auto& q : quantTables) q.reset();
    // Clearing the flags is enough: readScan refuses a table whose flag is 0, so old codes left in
    // the arrays are not reached.
    for (int i = 0; i < 4; ++i) dcTables[i].defined = acTables[i].defined = 0;

    if (parseMarkers() != 1) {
        report(*sink, "Error decoding file\n");
        return 0;
    }
    *image = picture.release();
    return 1;
}

// Past the end the reader yields zeros, saying so the first time; the checks that follow catch it.
unsigned char JpegDecoder::readByte()
{
    // The position stops at the size and does not pass it; skipBytes relies on that when it
    // subtracts the position from the size.
    if (position >= input.size()) {
        if (!pastEndReported) report(*sink, "Error - JPEG decoder has gone past end of file\n");
        pastEndReported = true;
        return 0;
    }
    return input[position++];
}

// The table readers call this after reading a 0xFF. That byte must have come from the input, since
// reads past the end give 0, so the position is at least 1 here.
void JpegDecoder::unreadByte() { --position; }

int JpegDecoder::readWord()
{
    // The high byte is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated. Bytes 0x01 0x10 give 256 + 16 = 272.
    int high = readByte();
    return (high << 8) | readByte();
}

// Skipping moves the position without reading, so it reports nothing; it stops at the end, where every
// read reports alike, so that the position can never overflow.
void JpegDecoder::skipBytes(int count)
{
    // A negative count must not reach the cast, which would turn it into a huge skip.
    if (count > 0) position += std::min(static_cast<size_t>(count), input.size() - position);
}

// Fill bytes are not skipped: a second 0xFF is taken as the marker code.
int JpegDecoder::expectMarker(int* code)
{
    int b = readByte();
    // At the end of the input b is 0, so a truncated file fails here instead of looping in the
    // marker loops.
    if (b != 0xFF) {
        return fail(*sink, kJpegInvalidData, "Error - expected byte 0xFF, found 0x%02X\n", b);
    }
    *code = readByte();
    return 1;
}

// expectMarker with the line that every marker loop adds when it fails.
int JpegDecoder::nextMarker(int* code)
{
    if (expectMarker(code)) return 1;
    report(*sink, "Error - a marker was expected, but not found\n");
    return 0;
}

// Enforces the opening order SOI, APP0, then takes table segments until SOF0. From there readFrame
// reads everything up to EOI, so its success ends the parse and is the one way to return 1.
int JpegDecoder::parseMarkers()
{
    int code = 0;
    if (!nextMarker(&code)) return 0;
    if (code != kJpegSoi) {
        return fail(*sink, kJpegInvalidData,
                    "Error - expecting SOI marker, instead found 0x%02X\n", code);
    }
    if (!nextMarker(&code)) return 0;
    if (code != kJpegApp0) {
        return fail(*sink, kJpegInvalidData,
                    "Error - expecting APP0 marker, instead found 0x%02X\n", code);
    }
    if (!readApp0()) {
        return fail(*sink, kJpegInvalidData, "Error - first APP0 marker is invalid\n");
    }
    for (;;) {
        if (!nextMarker(&code)) return 0;
        if (code == kJpegSof0) {
            if (readFrame() == 1) return 1;
            report(*sink, "Error - decode frame failed\n");
            return 0;
        }
        // DHT (0xC4) lies inside the SOF range 0xC0 to 0xCF, so it has to be let through to the
        // table reader; the other codes above SOF0 in that range are refused.
        if (code > kJpegSof0 && code <= kJpegSof15 && code != kJpegDht) {
            return fail(*sink, kJpegUnsupported,
                        "Error - this programme can not decode a frame of type 0x%X\n", code);
        }
        if (!readTableSegment(code)) return 0;
    }
}

// The segments that may come anywhere before the scan: tables, the restart interval, and the others,
// which are skipped.
int JpegDecoder::readTableSegment(int code)
{
    if (code == kJpegDht) {
        if (readHuffmanTables()) return 1;
        report(*sink, "Error - reading Huffman tables failed\n");
        return 0;
    }
    if (code == kJpegDqt) {
        if (readQuantTables()) return 1;
        report(*sink, "Error - reading quantisation tables failed\n");
        return 0;
    }
    if (code == kJpegDri) {
        readRestartInterval();
    } else {
        skipSegment(code);
    }
    return 1;
}

int JpegDecoder::readApp0()
{
    // The length counts its own two bytes. With the five id bytes and two version bytes, 9 are
    // consumed before the skip below: a length of 16 leaves 7 to skip.
    int length = readWord();
    report(*sink, "Found APP0 marker of length %d\n", length);
    unsigned char id[5];
    for (unsigned char& b : id) b = readByte();
    if (id[0] != 'J' || id[1] != 'F' || id[2] != 'I' || id[3] != 'F' || id[4] != 0) {
        return fail(*sink, kJpegInvalidData, "Error - not a JFIF file\n");
    }
    report(*sink, "Verified JFIF format\n");
    int major = readByte();
    int minor = readByte();
    report(*sink, "JFIF version: %d.%02d\n", major, minor);
    // Units, densities and the thumbnail are not used.
    if (length - 9 > 0) skipBytes(length - 9);
    report(*sink, "\n");
    return 1;
}

void JpegDecoder::skipSegment(int code)
{
    int length = readWord();
    report(*sink, "Found unrecognised marker (0x%02X) of length %d. Skipping\n\n", code, length);
    // The two length bytes are already read and included in the count; a length of 2 or less skips
    // nothing.
    if (length - 2 > 0) skipBytes(length - 2);
}

// The segment's length only goes into the trace: its tables end where the next one would start with
// 0xFF. Past the end of the file the loop stops, as zeros would otherwise read as table 0 for ever.
int JpegDecoder::readQuantTables()
{
    int length = readWord();
    report(*sink, "Found Quantisation tables of length %0d\n", length);
    for (;;) {
        // Noted before the read, because afterwards a zero from beyond the end looks the same as a
        // real zero byte.
        bool pastEnd = position >= input.size();
        int b = readByte();
        // Tested only where a table's Pq/Tq byte would stand, so a 0xFF among the 64 values is
        // plain data. The marker byte is put back for nextMarker to read.
        if (b == 0xFF) {
            unreadByte();
            report(*sink, "\n");
            return 1;
        }
        if (pastEnd) {
            return fail(*sink, kJpegInvalidData,
                        "Error - quantisation tables run past the end of file\n");
        }
        int pq = b >> 4;
        if (pq != 0) {
            return fail(*sink, kJpegInvalidData,
                        "Error - quantisation table must be 8 bits, found a Pq of %0d\n", pq);
        }
        int tq = b & 15;
        if (tq > 3) {
            return fail(*sink, kJpegInvalidData,
                        "Error - quantisation table id must be in range 0 to 3, found %0d\n", tq);
        }
        report(*sink, "Found quantisation table %0d\n", tq);
        // A repeated id replaces the earlier table and frees it. Component quant pointers taken
        // from it go stale, which is why readScan fetches them again for each scan.
        quantTables[tq].reset(new (std::nothrow) unsigned char[64]);
        if (!quantTables[tq]) {
            return fail(*sink, kJpegOutOfMemory, "Error - insufficient memory for quantisation table");
        }
        // The values keep the order of the file, which in JPEG is zigzag order, not row by row.
        for (int i = 0; i < 64; ++i) quantTables[tq][i] = readByte();
    }
}

// As with DQT, the length is only traced and the tables end at the next 0xFF.
int JpegDecoder::readHuffmanTables()
{
    int length = readWord();
    report(*sink, "Found Huffman tables of length %0d\n", length);
    for (;;) {
        bool pastEnd = position >= input.size();
        int b = readByte();
        if (b == 0xFF) {
            unreadByte();
            report(*sink, "\n");
            return 1;
        }
        if (pastEnd) {
            return fail(*sink, kJpegInvalidData, "Error - Huffman tables run past the end of file\n");
        }
        int tc = b >> 4;
        if (tc == 0) {
            report(*sink, "Found DC Huffman table ");
        } else if (tc == 1) {
            report(*sink, "Found AC Huffman table ");
        } else {
            return fail(*sink, kJpegInvalidData,
                        "Error - table class can only have a value of 0 or 1, found %0d\n", tc);
        }
        int th = b & 15;
        report(*sink, "%0d\n", th);
        if (th > 3) {
            return fail(*sink, kJpegInvalidData,
                        "Error - Huffman table id must be in range 0 to 3, found %0d\n", th);
        }
        HuffmanTable& table = tc == 0 ? dcTables[th] : acTables[th];
        // Set before the contents are checked. A failure further down ends the whole decode, so a
        // half-filled table is not used by a scan.
        table.defined = 1;

        int n = 0;
        // Entry i holds the number of codes that are i + 1 bits long; n becomes the number of
        // value bytes that follow.
        for (int& count : table.counts) {
            count = readByte();
            n += count;
        }
        // The code-table construction below needs at least one code.
        if (n == 0) {
            return fail(*sink, kJpegInvalidData, "Error - Huffman table has no codes\n");
        }
        // Sixteen counts of up to 255 could add up to 4080, so the sum is checked before it bounds
        // the writes into values, sizes and codes.
        if (n > kJpegMaxHuffmanCodes) {
            return fail(*sink, kJpegInvalidData,
                        "Error - Huffman table has %0d codes, more than the %0d byte values there are\n", n,
                        kJpegMaxHuffmanCodes);
        }
        for (int i = 0; i < n; ++i) table.values[i] = readByte();

        // Generate_size_table (T.81 Figure C.1).
        int k = 0;
        // Lists the length of each code in turn: counts of 0, 1, 5 for lengths 1 to 3 give sizes
        // 2, 3, 3, 3, 3, 3.
        for (int l = 1; l <= 16; ++l) {
            for (int i = 0; i < table.counts[l - 1]; ++i) table.sizes[k++] = l;
        }
        // This zero ends the run in the inner loop below, as si is never 0. It takes one entry
        // more than there are codes.
        table.sizes[k] = 0;

        // Generate_code_table (Figure C.2).
        int code = 0;
        k = 0;
        // Starts at the shortest length in use. With the sizes above, the first code is 0 in 2
        // bits; code then goes to 1, is doubled to 2, and the five 3-bit codes are 2 to 6.
        int si = table.sizes[0];
        while (si <= 16) {
            while (table.sizes[k] == si) {
                table.codes[k] = code;
                ++code;
                ++k;
            }
            code <<= 1;
            ++si;
        }

        // Decoder_tables (Figure F.15).
        int j = 0;
        for (int i = 0; i < 16; ++i) {
            if (table.counts[i] == 0) {
                // Codes are not negative, so a comparison with -1 never matches at a length that
                // has no codes.
                table.maxCode[i] = -1;
                continue;
            }
            // j is the index of the first code of this length and moves to the last one for
            // maxCode. In the example, length 3 gets valPtr 1, minCode 2 and maxCode 6, and j ends
            // at 6.
            table.valPtr[i] = j;
            table.minCode[i] = table.codes[j];
            j += table.counts[i] - 1;
            table.maxCode[i] = table.codes[j];
            ++j;
        }
        // Comes last, once the code arrays of this table are complete.
        buildLookup(table, tc == 1);
    }
}

void JpegDecoder::readRestartInterval()
{
    // The segment's length is read to get past it; the value itself is the second word.
    readWord();
    restartInterval = readWord();
    report(*sink, "Found restart interval marker, set to %0d\n\n", restartInterval);
}

// Reads the frame header, checks it, and then handles the rest of the stream: tables may be
// redefined between scans, several scans may follow, and only EOI after a decoded scan gives 1.
int JpegDecoder::readFrame()
{
    int length = readWord();
    report(*sink, "Found start of baseline DCT frame of length %0d\n", length);
    int precision = readByte();
    if (precision != 8) {
        return fail(*sink, kJpegUnsupported,
                    "Error - 8 bit precision allowed only, found %0d\n", precision);
    }
    height = readWord();
    width = readWord();
    report(*sink, "Image dimensions: %0dx%0d\n", width, height);
    int count = readByte();
    if (count != 3) {
        return fail(*sink, kJpegUnsupported, "Error - 3 components allowed only, found %0d\n", count);
    }
    static const char* const idErrors[3] = {
        "Error - the first component (Y) should have an id of 1, found %0d\n",
        "Error - the second component (Cb) should have an id of 2, found %0d\n",
        "Error - the third component (Cr) should have an id of 3, found %0d\n",
    };
    for (int i = 0; i < 3; ++i) {
        JpegComponent& c = components[i];
        c.id = readByte();
        int hv = readByte();
        // One byte carries both factors, horizontal in the high half: 0x21 means H 2, V 1.
        c.hSamp = hv >> 4;
        c.vSamp = hv & 15;
        c.quantId = readByte();
        if (c.id != i + 1) {
            return fail(*sink, kJpegInvalidData, idErrors[i], c.id);
        }
    }
    static const char* const lines[3] = {
        "Y  - id: %0d, H: %0d, V: %0d, qt: %0d\n",
        "Cb - id: %0d, H: %0d, V: %0d, qt: %0d\n",
        "Cr - id: %0d, H: %0d, V: %0d, qt: %0d\n",
    };
    for (int i = 0; i < 3; ++i) {
        const JpegComponent& c = components[i];
        report(*sink, lines[i], c.id, c.hSamp, c.vSamp, c.quantId);
    }
    report(*sink, "\n");
    // Has to pass before a scan is read, since it also sets hMax and vMax.
    if (!checkFrameParameters()) return 0;

    for (;;) {
        int code = 0;
        if (!nextMarker(&code)) return 0;
        if (code == kJpegSos) {
            if (!readScan()) {
                report(*sink, "Error - decode scan failed\n");
                return 0;
            }
        } else if (code == kJpegEoi) {
            // Without a scan the picture would hold no pixels.
            if (!scanDecoded) {
                return fail(*sink, kJpegInvalidData, "Error - end of image reached before any scan\n");
            }
            report(*sink, "\n");
            return 1;
        } else if (!readTableSegment(code)) {
            return 0;
        }
    }
}

// The frame values the scan and the colour conversion index and divide by, checked once they are
// traced: table ids 0 to 3, sampling factors 1 to 4 that divide the largest, no empty dimension.
int JpegDecoder::checkFrameParameters()
{
    // Starting from 1 is harmless, as accepted factors are at least 1.
    hMax = vMax = 1;
    for (const JpegComponent& c : components) {
        if (c.quantId > 3) {
            return fail(*sink, kJpegInvalidData,
                        "Error - quantisation table id must be in range 0 to 3, found %0d\n", c.quantId);
        }
        // Refusing 0 here also keeps the remainders in the second loop from dividing by zero.
        if (c.hSamp < 1 || c.hSamp > 4 || c.vSamp < 1 || c.vSamp > 4) {
            report(*sink, "Error - sampling factors must be in range 1 to 4, found H: %0d, V: %0d\n",
                   c.hSamp, c.vSamp);
            setStatus(*sink, kJpegInvalidData);
            return 0;
        }
        if (c.hSamp > hMax) hMax = c.hSamp;
        if (c.vSamp > vMax) vMax = c.vSamp;
    }
    // A loop of its own, because the maxima are final only after all components are seen. H
    // factors 2, 1, 1 pass; 3, 2, 1 fail, as 3 % 2 is 1.
    for (const JpegComponent& c : components) {
        if (hMax % c.hSamp != 0 || vMax % c.vSamp != 0) {
            report(*sink,
                   "Error - sampling factors that do not divide the largest are not supported, "
                   "found H: %0d, V: %0d\n",
                   c.hSamp, c.vSamp);
            setStatus(*sink, kJpegUnsupported);
            return 0;
        }
    }
    if (width == 0) {
        return fail(*sink, kJpegInvalidData, "Error - an image width of 0 is invalid\n");
    }
    if (height == 0) {
        return fail(*sink, kJpegUnsupported,
                    "Error - an image height of 0 (set by a later DNL marker) is not supported\n");
    }
    // Widened before multiplying: 65535 x 65535 is 4294836225, too large for a 32-bit int.
    if (static_cast<int64_t>(width) * height > kJpegMaxPixels) {
        return fail(*sink, kJpegUnsupported, "Error - an image of %0dx%0d is larger than the %0d pixels allowed\n",
                    width, height, kJpegMaxPixels);
    }
    return 1;
}

// Binds each component to the Huffman and quantisation tables in force now, then decodes the data.
// It runs anew for each SOS, so tables sent since the last scan take effect.
int JpegDecoder::readScan()
{
    int length = readWord();
    report(*sink, "Found start of scan of length %0d\n", length);
    int count = readByte();
    if (count != 3) {
        return fail(*sink, kJpegUnsupported,
                    "Error - expected 3 components in the scan, found %0d\n", count);
    }
    static const char* const dcLines[3] = {"Y  - DC: %0d ", "Cb - DC: %0d ", "Cr - DC: %0d "};
    for (int i = 0; i < 3; ++i) {
        JpegComponent& c = components[i];
        int id = readByte();
        // Components must come in the frame's order, so the index i serves for both headers.
        if (id != i + 1) {
            return fail(*sink, kJpegInvalidData,
                        "Error - expected a component id of %0d in the scan, found %0d\n", i + 1, id);
        }
        int tables = readByte();
        // The DC id is in the high half, the AC id in the low: 0x10 selects DC table 1 and AC
        // table 0.
        int td = tables >> 4;
        int ta = tables & 15;
        // Only ids 0 to 3 exist, so a larger one is a table that was never defined.
        if (td > 3 || !dcTables[td].defined) {
            return fail(*sink, kJpegInvalidData,
                        "Error - DC Huffman table %0d has not been defined\n", td);
        }
        c.dcTable = &dcTables[td];
        report(*sink, dcLines[i], td);
        if (ta > 3 || !acTables[ta].defined) {
            return fail(*sink, kJpegInvalidData,
                        "Error - AC Huffman table %0d has not been defined\n", ta);
        }
        c.acTable = &acTables[ta];
        report(*sink, "AC: %0d \n", ta);
    }
    // Looked up here and not in readFrame because a DQT segment may still arrive between the frame
    // header and the scan.
    for (JpegComponent& c : components) {
        if (c.quantId > 3 || !quantTables[c.quantId]) {
            return fail(*sink, kJpegInvalidData,
                        "Error - quantisation table %0d has not been defined\n", c.quantId);
        }
        c.quant = quantTables[c.quantId].get();
    }
    int ss = readByte();
    int se = readByte();
    int ahAl = readByte();
    // A baseline scan carries all coefficients, 0 to 63, at full precision; other values belong to
    // progressive scans.
    if (ss != 0 || se != 63 || ahAl != 0) {
        return fail(*sink, kJpegInvalidData,
                    "Error - last 3 bytes of scan header have invalid values\n");
    }
    // The header is used up, so the position is at the first byte of the coded data.
    return decodeScanData();
}

}  // namespace zelk
