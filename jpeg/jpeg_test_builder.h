// Test helper: writes small baseline JPEG files segment by segment, with an entropy coder over our own
// Huffman tables, so the decoder's tests can make exactly the stream each case needs (valid or not).
#pragma once
#include "jpeg/decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zelk::test {

using Bytes = std::vector<unsigned char>;

// A Huffman table as DHT stores it, with the codes made by the canonical construction.
struct TestTable {
    std::vector<int> counts;  // 16 entries
    std::vector<int> values;
    std::vector<std::pair<int, int>> codeOf;  // by symbol: (code, length); length 0 = no code

    TestTable(std::vector<int> c, std::vector<int> v) : counts(std::move(c)), values(std::move(v)), codeOf(256, {0, 0})
    {
        int code = 0, k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < counts[length - 1]; ++i) codeOf[values[k++]] = {code++, length};
            code <<= 1;
        }
    }
};

// DC: categories 0 to 11 with the lengths of T.81's example luminance table.
inline const TestTable& dcTable()
{
    static const TestTable t({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    return t;
}

// AC: the run/size symbols the tests use; the all-ones 16-bit pattern is no code. EOB is "00".
inline const TestTable& acTable()
{
    static const TestTable t({0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1},
                             {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0xF0, 0x21, 0x05, 0x31, 0x06, 0x12, 0x07,
                              0x41, 0x08, 0xE1, 0x09, 0x0A, 0xF1, 0x22, 0x13, 0x51, 0x0B});
    return t;
}

// Bits most significant first, with a 0 stuffed after every 0xFF; flush pads with 1 bits.
class BitWriter {
public:
    void put(int code, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            byte_ = (byte_ << 1) | ((code >> i) & 1);
            if (++filled_ == 8) emit();
        }
    }
    void flush()
    {
        while (filled_ != 0) put(1, 1);
    }
    Bytes take()
    {
        flush();
        return std::move(out_);
    }

private:
    void emit()
    {
        out_.push_back(static_cast<unsigned char>(byte_));
        if (byte_ == 0xFF) out_.push_back(0);
        byte_ = 0;
        filled_ = 0;
    }
    Bytes out_;
    int byte_ = 0;
    int filled_ = 0;
};

inline int category(int v)
{
    int m = v < 0 ? -v : v, n = 0;
    while (m) {
        ++n;
        m >>= 1;
    }
    return n;
}

inline void putValue(BitWriter& w, int v, int s)
{
    if (s) w.put(v < 0 ? v + (1 << s) - 1 : v, s);
}

// One block: a DC difference and (run, value) pairs; EOB is added unless the last pair puts a
// coefficient at 63. A value of 0 stands for ZRL codes alone, run / 16 of them.
struct TestBlock {
    int dcDiff = 0;
    std::vector<std::pair<int, int>> ac;
};

// A test that asks for a symbol the tables lack is wrong itself: stop at once.
inline std::pair<int, int> codeFor(const TestTable& t, int symbol)
{
    if (t.codeOf[symbol].second == 0) {
        std::fprintf(stderr, "jpeg_test_builder: no code for symbol 0x%02X\n", symbol);
        std::abort();
    }
    return t.codeOf[symbol];
}

inline void encodeBlock(BitWriter& w, const TestBlock& b)
{
    int s = category(b.dcDiff);
    auto dc = codeFor(dcTable(), s);
    w.put(dc.first, dc.second);
    putValue(w, b.dcDiff, s);
    int k = 1;
    bool full = false;
    for (auto [run, value] : b.ac) {
        if (value == 0) {
            auto zrl = codeFor(acTable(), 0xF0);
            for (int i = 0; i < run / 16; ++i) w.put(zrl.first, zrl.second);
            k += run / 16 * 16;
            full = false;
            continue;
        }
        while (run > 15) {
            auto zrl = codeFor(acTable(), 0xF0);
            w.put(zrl.first, zrl.second);
            run -= 16;
            k += 16;
        }
        int size = category(value);
        auto code = codeFor(acTable(), (run << 4) | size);
        w.put(code.first, code.second);
        putValue(w, value, size);
        k += run + 1;
        full = k > 63;
    }
    if (!full) {
        auto eob = codeFor(acTable(), 0x00);
        w.put(eob.first, eob.second);
    }
}

struct TestComponent {
    int id, h, v, tq;
};

// Segments in file order; each call appends one.
class JpegBuilder {
public:
    Bytes bytes;

    JpegBuilder& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    JpegBuilder& marker(int code) { return raw({0xFF, static_cast<unsigned char>(code)}); }
    JpegBuilder& word(int w) { return raw({static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)}); }
    JpegBuilder& soi() { return marker(0xD8); }
    JpegBuilder& eoi() { return marker(0xD9); }
    JpegBuilder& app0(const char id[5] = "JFIF", int major = 1, int minor = 2)
    {
        marker(0xE0).word(16);
        for (int i = 0; i < 5; ++i) bytes.push_back(static_cast<unsigned char>(id[i]));
        return raw({static_cast<unsigned char>(major), static_cast<unsigned char>(minor), 0, 0, 1, 0, 1, 0, 0});
    }
    JpegBuilder& segment(int code, const Bytes& body)
    {
        marker(code).word(static_cast<int>(body.size()) + 2);
        return raw(body);
    }
    // One DQT segment holding tables with every entry `value`, ids as given (with their Pq nibble).
    JpegBuilder& dqt(std::vector<int> idBytes, int value = 8)
    {
        Bytes body;
        for (int id : idBytes) {
            body.push_back(static_cast<unsigned char>(id));
            body.insert(body.end(), 64, static_cast<unsigned char>(value));
        }
        return segment(0xDB, body);
    }
    // One DHT segment; each entry is (class << 4 | id, table).
    JpegBuilder& dht(std::vector<std::pair<int, const TestTable*>> tables)
    {
        Bytes body;
        for (auto [tcTh, t] : tables) {
            body.push_back(static_cast<unsigned char>(tcTh));
            for (int c : t->counts) body.push_back(static_cast<unsigned char>(c));
            for (int v : t->values) body.push_back(static_cast<unsigned char>(v));
        }
        return segment(0xC4, body);
    }
    JpegBuilder& standardTables()
    {
        return dht({{0x00, &dcTable()}, {0x01, &dcTable()}, {0x10, &acTable()}, {0x11, &acTable()}});
    }
    JpegBuilder& sof(int code, int width, int height, std::vector<TestComponent> comps, int precision = 8)
    {
        Bytes body = {static_cast<unsigned char>(precision), static_cast<unsigned char>(height >> 8),
                      static_cast<unsigned char>(height), static_cast<unsigned char>(width >> 8),
                      static_cast<unsigned char>(width), static_cast<unsigned char>(comps.size())};
        for (const TestComponent& c : comps) {
            body.push_back(static_cast<unsigned char>(c.id));
            body.push_back(static_cast<unsigned char>((c.h << 4) | c.v));
            body.push_back(static_cast<unsigned char>(c.tq));
        }
        return segment(code, body);
    }
    JpegBuilder& sof0(int width, int height, int yh = 2, int yv = 2)
    {
        return sof(0xC0, width, height, {{1, yh, yv, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}});
    }
    JpegBuilder& dri(int interval) { return segment(0xDD, {static_cast<unsigned char>(interval >> 8), static_cast<unsigned char>(interval)}); }
    // SOS with components (id, Td << 4 | Ta) and Ss, Se, AhAl.
    JpegBuilder& sos(std::vector<std::pair<int, int>> comps = {{1, 0x00}, {2, 0x11}, {3, 0x11}}, int ss = 0, int se = 63,
                     int ahAl = 0)
    {
        Bytes body = {static_cast<unsigned char>(comps.size())};
        for (auto [id, t] : comps) {
            body.push_back(static_cast<unsigned char>(id));
            body.push_back(static_cast<unsigned char>(t));
        }
        body.push_back(static_cast<unsigned char>(ss));
        body.push_back(static_cast<unsigned char>(se));
        body.push_back(static_cast<unsigned char>(ahAl));
        return segment(0xDA, body);
    }
    // Entropy data for `mcus` MCUs of `blocksPerMcu` blocks each, block b of the whole scan given by
    // `block(b)`; a restart marker after every `interval` MCUs except the last.
    template <typename BlockAt>
    JpegBuilder& scanData(int mcus, int blocksPerMcu, BlockAt block, int interval = 0)
    {
        BitWriter w;
        int n = 0;
        for (int m = 0; m < mcus; ++m) {
            for (int b = 0; b < blocksPerMcu; ++b) encodeBlock(w, block(n++));
            if (interval && (m + 1) % interval == 0 && m != mcus - 1) {
                raw(w.take());
                marker(0xD0 + ((m + 1) / interval - 1) % 8);
            }
        }
        return raw(w.take());
    }
    // The usual head: SOI, APP0, DQT 0 and 1, SOF0, DHT.
    JpegBuilder& head(int width, int height, int yh = 2, int yv = 2)
    {
        return soi().app0().dqt({0, 1}).sof0(width, height, yh, yv).standardTables();
    }
};

// A sink that collects the decoder's messages, with the picture's channel order given.
class CapturedSink {
public:
    explicit CapturedSink(int bgrOrder = 0) : sink{append, 0, bgrOrder} { text().clear(); }
    MessageSink sink;
    static std::string& text()
    {
        static std::string t;
        return t;
    }

private:
    static int append(const char* s)
    {
        text() += s;
        return 0;
    }
};

// Decodes with the sink captured; the trace, the status and the image (null on failure).
struct DecodeResult {
    int ok = 0;
    int status = 0;
    std::string trace;
    std::unique_ptr<RgbImage> image;
};

inline DecodeResult decodeBytes(const Bytes& b, int bgrOrder = 0)
{
    CapturedSink captured(bgrOrder);
    RgbImage* image = reinterpret_cast<RgbImage*>(1);
    DecodeResult r;
    r.ok = decodeJpegImage(b, captured.sink, &image);
    r.status = captured.sink.status;
    r.trace = CapturedSink::text();
    r.image.reset(image);
    return r;
}

}  // namespace zelk::test
