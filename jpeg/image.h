// The records the JPEG decoder shares with its callers: the bytes it reads and the picture it hands
// out. Neither constructor fails loudly: a creator must check the allocation (data() / pixels() null
// for a non-empty size) and treat it as failure.
#pragma once
#include <memory>

namespace zelk {

// A block of bytes owned by the buffer; the creator fills them.
class MemoryBuffer {
public:
    explicit MemoryBuffer(int size);
    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    int size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> data_;
    int size_;
};

// A decoded picture: rows one after another from the top, each pixel three bytes red, green, blue.
// The caller of decodeJpegImage owns it and releases it once the pixels are copied.
class RgbImage {
public:
    RgbImage(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned char* pixels() { return pixels_.get(); }
    const unsigned char* pixels() const { return pixels_.get(); }

private:
    int width_;
    int height_;
    std::unique_ptr<unsigned char[]> pixels_;
};

}  // namespace zelk
