#include "files/image_file.h"

#include "files/file_layer.h"
#include "jpeg/jpeg_test_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::test;

void writeLooseFile(const char* shortName, const Bytes& bytes)
{
    std::filesystem::create_directories("Files");
    std::ofstream(std::string("Files/") + shortName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 16x16 pixels, one 4:2:0 MCU, every block DC only: Y 148, Cb 98, Cr 178 (quantiser 8, so a DC
// coefficient c gives samples 128 + c).
Bytes grey16()
{
    JpegBuilder b;
    b.head(16, 16).sos().scanData(1, 6, [](int n) { return TestBlock{n == 0 ? 20 : (n == 4 ? -30 : (n == 5 ? 50 : 0)), {}}; }).eoi();
    return b.bytes;
}

class ImageFile : public ::testing::Test {
protected:
    CapturedSink sink;
    void TearDown() override { EXPECT_EQ(openFileCount(), 0) << "the loader left a file open"; }
};

TEST_F(ImageFile, EmbeddedPicturesDecodeAtTheirSizes)
{
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"zelk2.jpg", 256, 256}, {"SystemFont.jpg", 1376, 32}, {"ZELK2.JPG", 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbImage> image(loadImageFile(c.name));
        ASSERT_NE(image, nullptr) << CapturedSink::text();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
}

TEST_F(ImageFile, LooseJpegIsDecodedFromDisk)
{
    writeLooseFile("grey16.jpg", grey16());
    std::unique_ptr<RgbImage> image(loadImageFile("grey16.jpg"));
    ASSERT_NE(image, nullptr) << CapturedSink::text();
    ASSERT_EQ(image->width(), 16);
    ASSERT_EQ(image->height(), 16);
    // Y 148 with Cb 98, Cr 178: R = 148 + 70.1, G = 148 + 10.32 - 35.7, B = 148 - 53.16.
    const unsigned char* p = image->pixels();
    EXPECT_EQ(p[0], 218);
    EXPECT_EQ(p[1], 122);
    EXPECT_EQ(p[2], 94);
}

TEST_F(ImageFile, FailuresGiveNullAndCloseTheFile)
{
    writeLooseFile("empty.jpg", {});
    Bytes broken = grey16();
    broken[0] = 0x00;
    writeLooseFile("broken.jpg", broken);
    std::string longName(300, 'x');
    for (const char* name : {"missing.jpg", "empty.jpg", "broken.jpg", longName.c_str()}) {
        SCOPED_TRACE(std::string(name).substr(0, 20));
        EXPECT_EQ(loadImageFile(name), nullptr);
    }
    EXPECT_NE(CapturedSink::text().find("Error - expected byte 0xFF, found 0x00\n"), std::string::npos);
}

}  // namespace
