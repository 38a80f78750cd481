// The picture the JPEG decoder hands out. Its constructor does not fail loudly: a creator must check the
// allocation (pixels() null for a non-empty size) and treat it as failure.
#pragma once
#include <memory>

namespace zelk {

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
