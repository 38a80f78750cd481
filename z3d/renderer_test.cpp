// The renderer drawing real frames into a 640 × 480 window (Mesa under the test display) and reading
// them back after the swap. Mesa's software swap copies the back buffer to the window and leaves it as
// it was, and its front buffer reads back empty, so the picture just shown is read from the back
// buffer. The engine here is its test build, which counts GL calls.
#include "platform/gl.h"
#include "platform/window.h"
#include "z3d/gl_call_counts.h"
#include "z3d/instance.h"
#include "z3d/overlay.h"
#include "z3d/renderer_local.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// The pixel positions expected in the tests are worked out from this size, so set-up checks that
// the window really got it.
constexpr int kWidth = 640, kHeight = 480;

// Creation and destruction are answered here with 0, so closing the window has no further effect
// in this procedure; the rest gets default handling.
intptr_t testWindowProc(plat::Window w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::kWmCreate || m == plat::kWmDestroy) return 0;
    return plat::defWindowProc(w, m, wp, lp);
}

// The channels are ints so that a failure message prints them as numbers, where uint8_t would come
// out as characters.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// One window with a current context for the whole program; each test gets a fresh instance on it.
class Renderer : public ::testing::Test {
protected:
    // The order matters: the pixel format has to be set on the device context before an OpenGL
    // context is made from it, and setDefaultGlState needs that context to be current. The state
    // is set once here, as it is on the render thread, and the tests rely on it staying.
    static void SetUpTestSuite()
    {
        plat::WindowClass wc{plat::kCsOwnDc, testWindowProc, plat::moduleHandle(), plat::loadArrowCursor(), 17,
                             "ZelkRendererTest"};
        ASSERT_TRUE(plat::registerWindowClass(wc));
        window = plat::createWindow(0, "ZelkRendererTest", "zelk renderer test", plat::kWsPopup | plat::kWsVisible,
                                    0, 0, kWidth, kHeight, plat::moduleHandle());
        ASSERT_NE(window, nullptr);
        plat::showWindow(window);
        plat::updateWindow(window);
        dc = plat::getDeviceContext(window);
        const plat::PixelFormatRequest request{32, 16, 0, 0};
        ASSERT_TRUE(plat::setPixelFormat(dc, plat::choosePixelFormat(dc, request), request));
        gl = plat::createGlContext(dc);
        ASSERT_NE(gl, nullptr);
        ASSERT_TRUE(plat::makeCurrent(dc, gl));
        int right = 0, bottom = 0;
        ASSERT_TRUE(plat::clientSize(window, &right, &bottom));
        ASSERT_EQ(right, kWidth);
        ASSERT_EQ(bottom, kHeight);
        setDefaultGlState();
    }

    void SetUp() override
    {
        // A failed assertion in the suite's set-up only leaves that function, so each test checks
        // again that there is a context to draw with.
        ASSERT_NE(gl, nullptr);
        instance.width = kWidth;
        instance.height = kHeight;
        instance.deviceContext = dc;
        // The GL state the renderer mirrors is the context's, which outlives each test's instance.
        instance.texturingOn = glIsEnabled(GL_TEXTURE_2D);
        // If a mirror disagreed with the context, the renderer would leave out a glEnable or
        // glDisable that it needs, and a test's result would depend on the one before it.
        instance.colourMaterialOn = glIsEnabled(GL_COLOR_MATERIAL);
        // Textures of earlier tests still exist in the shared context, so numbering goes on where
        // the last instance stopped instead of reusing their names.
        instance.nextTextureName = nextName;
        scene = instance.createScene(1, 8);
        camera = scene->getCamera(0);
        scene->setActiveCamera(camera);
        // Cleared last, so that the counts start with the test's own calls.
        glCallCounts = GlCallCounts{};
    }

    // The materials and pixel blocks are members of the fixture and are freed after this function,
    // so they outlive the objects and textures that point to them.
    void TearDown() override
    {
        nextName = instance.nextTextureName;
        for (Z3DObject* o : objects) instance.deleteObject(o);
        for (Z3DTexture* t : textures) instance.deleteTexture(t);
        instance.deleteScene(scene);
    }

    // Scene order is drawing order here: objects added first to the fresh scene are expected to be
    // drawn first. TearDown deletes the object, also when a test has taken it out of the scene.
    Z3DObject* addObject(int lights, int triangles, int vertices)
    {
        Z3DObject* o = instance.createObject(0, lights, triangles, vertices);
        o->enable();
        objects.push_back(o);
        scene->addObject(o);
        return o;
    }

    // A texture over a pixel block that lives as long as the test.
    Z3DTexture* makeTexture(int w, int h, int mipmapped, auto texel)
    {
        // The outer vector may grow with later textures, but that moves the inner vectors without
        // moving their heap blocks, so the pointer given to setImage stays valid.
        std::vector<uint8_t>& block = pixelBlocks.emplace_back(static_cast<size_t>(w * h * 4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgba c = texel(x, y);
                uint8_t* p = &block[static_cast<size_t>((y * w + x) * 4)];
                p[0] = static_cast<uint8_t>(c.r);
                p[1] = static_cast<uint8_t>(c.g);
                p[2] = static_cast<uint8_t>(c.b);
                p[3] = static_cast<uint8_t>(c.a);
            }
        Z3DTexture* t = instance.createTexture();
        t->setImage(Z3DSize{w, h}, block.data(), mipmapped);
        textures.push_back(t);
        return t;
    }

    // The overlay of the text layer: white material with emission, white corners, in front of the camera.
    Z3DObject* addOverlay(Z3DTexture* texture)
    {
        Z3DMaterial* m = instance.createMaterial();
        materials.emplace_back(m);
        const Colour white{255, 255, 255, 255};
        // White emission on its own brings the lit colour to full white whatever the lights do, so
        // the texture, multiplied by it, appears with its exact bytes.
        m->setAmbient(white);
        m->setDiffuse(white);
        m->setEmission(white);
        Z3DObject* o = createOverlayObject(&instance, texture, m);
        o->enable();
        objects.push_back(o);
        scene->addObject(o);
        placeOverlay(o, camera, kOverlayInFront);
        return o;
    }

    // A triangle at depth 10 in front of the default camera, counter-clockwise as the camera sees it,
    // around the point (cx, cy) of that plane.
    static void placeTriangle(Z3DObject* o, int index, float cx, float cy)
    {
        Z3DTriangle* t = o->getTriangle(index);
        // With the default camera one unit in this plane covers 32 pixels, which is how the tests
        // find a triangle: cx 4 is 128 pixels right of the centre, and cy 3 is 96 above it.
        const Vector3 corners[3] = {{cx - 2, cy - 2, -10}, {cx + 2, cy - 2, -10}, {cx, cy + 2, -10}};
        for (int c = 0; c < 3; ++c) {
            // Each triangle has three vertices of its own: triangle 1 uses 3, 4 and 5, so an
            // object needs three times as many vertices as triangles. Enabling them again also
            // repairs a triangle that a test has spoiled.
            Z3DVertex* v = o->getVertex(index * 3 + c);
            v->enable();
            v->setPosition(corners[c]);
            v->setNormal(Vector3{0, 0, 1});
            t->setVertex(c, v);
            t->setColour(c, Colour{255, 255, 255, 255});
        }
        t->enable();
    }

    int frame() { return renderScene(instance, scene); }

    // A pixel of the picture last swapped, counted from the window's top left. The
    // window's format need not keep alpha, so what is read is the colour, as an opaque pixel.
    static Rgba pixel(int x, int y)
    {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        // OpenGL counts rows from the bottom, so y is turned round: pixel(0, 0) reads row 479.
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Rgba{p[0], p[1], p[2], 255};
    }

    // Reads the back buffer, which still holds the shown picture here. The rows come bottom first
    // and are not turned round as in pixel(), so callers must allow for that.
    static std::vector<uint8_t> frontBuffer()
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth * kHeight * 4));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // Static because the window and context serve the whole suite, while the members below are
    // made anew for each test.
    static inline plat::Window window = nullptr;
    static inline plat::DeviceContext dc = nullptr;
    static inline plat::GlContext gl = nullptr;
    // Starts at 1 because 0 is OpenGL's default texture, not a name to hand out.
    static inline int32_t nextName = 1;

    Z3DInstance instance;
    Z3DScene* scene = nullptr;
    Z3DCamera* camera = nullptr;
    std::vector<Z3DObject*> objects;
    std::vector<Z3DTexture*> textures;
    std::vector<std::unique_ptr<Z3DMaterial>> materials;
    std::vector<std::vector<uint8_t>> pixelBlocks;
};

const Rgba kWhite{255, 255, 255, 255};

TEST_F(Renderer, TheViewportIsTheCameraSizeRoundedToEvenCentredAndHeldToTheWindow)
{
    struct Case {
        // The viewport expected for the size above, with its origin at the window's lower left as
        // OpenGL counts it. {323, 241} becomes 322 × 240 at x (640 - 322) / 2 = 159, and {1000,
        // 100} is held to a width of 640 at y 190.
        Z3DSize size;
        int x, y, w, h;
    } cases[] = {
        {{641, 481}, 0, 0, 640, 480},  {{321, 240}, 160, 120, 320, 240}, {{0, 0}, 0, 0, 640, 480},
        {{1, 300}, 0, 0, 640, 480},    {{300, 1}, 0, 0, 640, 480},       {{1000, 100}, 0, 190, 640, 100},
        {{323, 241}, 159, 120, 322, 240}, {{2, 2}, 319, 239, 2, 2},
    };
    addOverlay(makeTexture(256, 256, 0, [](int, int) { return kWhite; }));
    for (const Case& c : cases) {
        camera->setViewportSize(c.size);
        ASSERT_EQ(frame(), 1);
        GLint vp[4] = {};
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], c.x) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(vp[1], c.y);
        EXPECT_EQ(vp[2], c.w);
        EXPECT_EQ(vp[3], c.h);
        // The overlay fills exactly the view: white inside the viewport, the black background around.
        const std::vector<uint8_t> shot = frontBuffer();
        // The bounds start inside out, so a picture without a single white pixel gives minX 640
        // and maxX -1 and fails, rather than passing by accident.
        int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
        // Both the picture's rows and the viewport's y count from the bottom, so the bounds
        // compare directly without turning y round.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (shot[static_cast<size_t>((y * kWidth + x) * 4)] > 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        EXPECT_EQ(minX, c.x);
        EXPECT_EQ(minY, c.y);
        // The last white pixel is inside the viewport, hence the minus 1: origin 160 and width 320
        // end at 479.
        EXPECT_EQ(maxX, c.x + c.w - 1);
        EXPECT_EQ(maxY, c.y + c.h - 1);
    }
}

TEST_F(Renderer, WithFogTheBackgroundIsTheFogColourWithoutItBlack)
{
    // The scene holds no object, so every pixel shows the clear colour alone.
    camera->setFog(1, 300.0f, Colour{10, 200, 30, 255});
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(pixel(0, 0), (Rgba{10, 200, 30, 255}));
    EXPECT_EQ(pixel(639, 479), (Rgba{10, 200, 30, 255}));
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    // The fog colour is passed again with the switch off, to show that the switch alone decides
    // the background.
    camera->setFog(0, 300.0f, Colour{10, 200, 30, 255});
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(pixel(320, 240), (Rgba{0, 0, 0, 255}));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(Renderer, TheOverlayInFrontOfTheCameraShowsItsTextureTexelForPixel)
{
    // A square view of 256 × 256 pixels and a 256 × 256 texture whose neighbours all differ.
    camera->setFieldOfView(45.0f, 45.0f);
    // Equal angles and a square viewport as large as the texture make one texel cover one pixel,
    // so the colours can be compared exactly.
    camera->setViewportSize(Z3DSize{256, 256});
    auto texel = [](int x, int y) { return Rgba{x, y, (x * 7 + y * 13) & 255, 255}; };
    addOverlay(makeTexture(256, 256, 0, texel));
    ASSERT_EQ(frame(), 1);
    const std::vector<uint8_t> shot = frontBuffer();
    // The centred view starts at column 192, row 112 from the top.
    const int left = (kWidth - 256) / 2, top = (kHeight - 256) / 2;
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The texture's first row belongs at the top of the view, so y 0 is looked up in row
            // 480 - 1 - 112 = 367 of the bottom-up picture.
            const uint8_t* p = &shot[static_cast<size_t>(((kHeight - 1 - (top + y)) * kWidth + left + x) * 4)];
            const Rgba seen{p[0], p[1], p[2], 255};
            // Only the first five mismatches are printed, while all of them are counted: the
            // increment runs for each mismatch, since it stands behind the comparison.
            if (!(seen == texel(x, y)) && wrong++ < 5)
                ADD_FAILURE() << "texel " << x << ", " << y << ": " << seen << " instead of " << texel(x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_STREQ(instance.getLastError(), "No Error");
}

TEST_F(Renderer, AFrameCopyGetsTheFrameAsShownAndOnlyWhenItFits)
{
    auto texel = [](int x, int y) { return Rgba{x, y, (x * 7 + y * 13) & 255, 255}; };
    addOverlay(makeTexture(256, 256, 0, texel));
    // One byte more than the 921600 that the picture needs. The capacity leaves it out, so a write
    // past the end would change its 0xAB.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 3) + 1, 0xAB);
    Z3DFrameCopy copy{pixels.data(), pixels.size() - 1};
    instance.setFrameCopy(&copy);
    const int drawn = frame();
    // Unset before the assertion, which may leave the test: otherwise the renderer would keep a
    // pointer to a copy on a stack frame that is gone.
    instance.setFrameCopy(nullptr);
    ASSERT_EQ(drawn, 1);
    EXPECT_EQ(copy.width, kWidth);
    EXPECT_EQ(copy.height, kHeight);
    EXPECT_EQ(copy.frames, 1);
    const std::vector<uint8_t> shown = frontBuffer();
    int wrong = 0;
    // Both pictures run bottom-up, so pixel i is the same in each; only the step differs, 3 bytes
    // in the copy and 4 in the read-back.
    for (size_t i = 0; i < static_cast<size_t>(kWidth * kHeight); ++i)
        for (size_t c = 0; c < 3; ++c) wrong += pixels[i * 3 + c] != shown[i * 4 + c];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixels.back(), 0xAB);

    // One byte short: nothing is read, and the copy says so.
    std::fill(pixels.begin(), pixels.end(), 0xAB);
    // 921599 bytes, one less than needed. The frame is still counted, but the size is set to 0 and
    // the pixels stay untouched.
    copy.capacity = pixels.size() - 2;
    instance.setFrameCopy(&copy);
    frame();
    EXPECT_EQ(copy.width, 0);
    EXPECT_EQ(copy.height, 0);
    EXPECT_EQ(copy.frames, 2);

    // A frame that is not shown leaves the copy as it was; unset, the copy hears of no frame.
    scene->setActiveCamera(nullptr);
    // Without a camera renderScene returns before it reaches the copy, so the count stays at 2.
    EXPECT_EQ(frame(), 0);
    instance.setFrameCopy(nullptr);
    scene->setActiveCamera(camera);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(copy.frames, 2);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xAB), static_cast<long>(pixels.size()));
}

TEST_F(Renderer, ABadCornerEndsThePassButTheFrameIsShownAndCounted)
{
    struct Case {
        bool nullCorner;
        const char* text;
    } cases[] = {{false, "Triangle contains unused Vertex"}, {true, "Triangle contains invalid Vertex"}};
    Z3DObject* o = addObject(0, 3, 9);
    Z3DObject* later = addObject(0, 1, 3);  // never reached in the frame
    placeTriangle(o, 0, -4, 0);
    placeTriangle(o, 1, 0, 0);
    placeTriangle(o, 2, 4, 0);
    placeTriangle(later, 0, 0, 3);
    for (const Case& c : cases) {
        // Undoes the case before: it enables vertex 4 again and gives each corner its vertex back.
        placeTriangle(o, 1, 0, 0);
        if (c.nullCorner) o->getTriangle(1)->setVertex(2, nullptr);
        else o->getVertex(4)->disable();  // the second corner of triangle 1
        // Puts a neutral text in place, so that a message left by the case before cannot satisfy
        // the check.
        instance.setError("No Error");
        const int32_t frames = z3dShared.frameCount, polygons = z3dShared.polygonCount;
        ASSERT_EQ(frame(), 1);
        EXPECT_STREQ(instance.getLastError(), c.text);
        EXPECT_EQ(z3dShared.frameCount, frames + 1);
        // Only triangle 0 gets through all three corners; the pass ends inside triangle 1, before
        // it is counted.
        EXPECT_EQ(z3dShared.polygonCount, polygons + 1);
        EXPECT_EQ(instance.drawingTriangles, 0);
        // Triangle 0 is lit by the ambient light only, the others are not there at all.
        const Rgba black{0, 0, 0, 255};
        EXPECT_NE(pixel(320 - 128, 240), black) << "triangle 0";
        EXPECT_EQ(pixel(320, 240), black) << "the bad triangle";
        EXPECT_EQ(pixel(320 + 128, 240), black) << "the triangle after it";
        // The later object would be drawn around cy 3, which is 96 pixels above the centre.
        EXPECT_EQ(pixel(320, 240 - 96), black) << "the object after it";
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        // Depth 1 is the bare stack. A matrix left behind by each failing frame would add up until
        // the stack overflowed.
        EXPECT_EQ(depth, 1) << "the failing object popped its matrix";
    }
}

TEST_F(Renderer, TheLightThatFillsTheLastSlotShinesThenTheLightPassEnds)
{
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    // The slot numbers below assume eight lights, so another limit stops the test here.
    ASSERT_EQ(maxLights, 8);
    Z3DObject* o = addObject(10, 0, 0);
    Z3DObject* other = addObject(1, 0, 0);
    for (int i = 0; i < 10; ++i) {
        Z3DLight* l = o->getLight(i);
        // The position in x tells the lights apart. With the one at x 3 disabled, the eight slots
        // go to 1, 2, 4, 5, 6, 7, 8 and 9.
        l->setPosition(Vector3{static_cast<float>(i + 1), 0, 0});
        if (i != 2) l->enable();  // a disabled light takes no slot
    }
    // This light comes after the pass has ended, so it must not push the count past 8.
    other->getLight(0)->enable();
    ASSERT_EQ(frame(), 1);
    EXPECT_STREQ(instance.getLastError(), "Too many lights to render");
    EXPECT_EQ(instance.glLightCount, 8);
    for (int slot = 0; slot < 8; ++slot) EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + slot)) << slot;
    // Slot 7 holds the eighth enabled light, the one at x = 9; the light at 10 got no slot.
    float position[4] = {};
    glGetLightfv(GL_LIGHT7, GL_POSITION, position);
    // OpenGL returns the position as transformed by the modelview matrix. The view sits on the
    // projection matrix and the object has its default placement, so 9 comes back unchanged.
    EXPECT_FLOAT_EQ(position[0], 9.0f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);
}

TEST_F(Renderer, ADirectionalLightShinesAlongItsDirection)
{
    Z3DObject* o = addObject(1, 0, 0);
    Z3DLight* l = o->getLight(0);
    l->enable();
    l->setType(Directional);
    // The length of 2 shows that the direction is passed on negated but not normalised: y comes
    // back as 2. The fourth component 0 marks it as a direction.
    l->setDirection(Vector3{0, -2, 0});
    ASSERT_EQ(frame(), 1);
    float position[4] = {};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    float cutoff = 0;
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 180.0f);
}

TEST_F(Renderer, NoSceneOrNoActiveCameraDrawsNothing)
{
    // A background unlike black lets the last check tell the earlier picture from a cleared one.
    camera->setFog(1, 300.0f, Colour{90, 0, 90, 255});
    ASSERT_EQ(frame(), 1);
    const int32_t frames = z3dShared.frameCount;
    EXPECT_EQ(renderScene(instance, nullptr), 0);
    EXPECT_STREQ(instance.getLastError(), "Not a valid scene");
    scene->setActiveCamera(nullptr);
    EXPECT_EQ(frame(), 0);
    EXPECT_STREQ(instance.getLastError(), "No active camera with which to render scene");
    EXPECT_EQ(z3dShared.frameCount, frames);
    EXPECT_EQ(pixel(100, 100), (Rgba{90, 0, 90, 255})) << "the last frame is still shown";
}

TEST_F(Renderer, MipmapLevelsFollowTheBoxRuleDownToOneTexel)
{
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> levels;  // 1, 2, ...
    } cases[] = {
        {256, 64, {{128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {4, 16, {{2, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {1, 1, {}},
    };
    Z3DObject* o = addObject(0, 3, 9);
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        // The values wrap at 256 and differ between channels, alpha included, so swapped channels
        // or a wrong row would show in the averages.
        auto texel = [](int x, int y) { return Rgba{(x * 37) & 255, (y * 53) & 255, (x + y) & 255, 255 - x}; };
        Z3DTexture* t = makeTexture(c.w, c.h, 1, texel);
        placeTriangle(o, i, static_cast<float>(i * 4 - 4), 0);
        o->getTriangle(i)->setTexture(t);
    }
    ASSERT_EQ(frame(), 1);
    EXPECT_STREQ(instance.getLastError(), "No Error");
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const Z3DTexture* t = textures[static_cast<size_t>(i)];
        // nextName moves on only in TearDown, so it still holds the first name of this test. The
        // textures are uploaded in drawing order, hence plus i.
        EXPECT_EQ(t->glName, nextName + i) << "names are handed out in order";
        EXPECT_EQ(t->dirty, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
        // Entry 0 of the list is mipmap level 1. The loop goes one step past the list, where
        // OpenGL must report width 0 because no such level was uploaded; for the 1 × 1 texture
        // this is the whole check.
        for (size_t level = 0; level <= c.levels.size(); ++level) {
            GLint w = 0, h = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level + 1), GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level + 1), GL_TEXTURE_HEIGHT, &h);
            if (level == c.levels.size()) {
                EXPECT_EQ(w, 0) << c.w << "x" << c.h << ": no level after the last";
            } else {
                EXPECT_EQ(w, c.levels[level].first) << c.w << "x" << c.h << " level " << level + 1;
                EXPECT_EQ(h, c.levels[level].second) << c.w << "x" << c.h << " level " << level + 1;
            }
        }
    }
    // Level 1 of the 256 × 64 texture, texel (3, 2): the four source texels summed and shifted by 2;
    // level 7 (2 × 1) from the 4 × 1 level above it: pairs summed and shifted by 1.
    const uint8_t* source = textures[0]->pixels;
    std::vector<uint8_t> level1(128 * 32 * 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[0]->glName));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    for (int ch = 0; ch < 4; ++ch) {
        auto at = [&](int x, int y) { return source[(y * 256 + x) * 4 + ch]; };
        // In the red channel the source columns 6 and 7 hold 222 and 3 (259 wrapped) in both rows,
        // so the sum is 450 and the result 112, with the remainder dropped.
        EXPECT_EQ(level1[static_cast<size_t>((2 * 128 + 3) * 4 + ch)], (at(6, 4) + at(7, 4) + at(6, 5) + at(7, 5)) >> 2);
    }
}

TEST_F(Renderer, StateChangesOnlyWhereTheNextTriangleDiffers)
{
    struct Step {
        int texture, material, colours;  // which of two textures / materials (-1 none); corner colours on
    };
    struct Case {
        const char* name;
        std::vector<Step> triangles;
        // Expected for one frame of two triangles. Differing materials still share a batch, as
        // material calls are allowed inside one; a new texture or a change of colour material
        // splits it.
        int binds, materialSets, batches;
    } cases[] = {
        {"same texture and material", {{0, 0, 1}, {0, 0, 1}}, 1, 1, 1},
        {"materials differ", {{0, 0, 1}, {0, 1, 1}}, 1, 2, 1},
        {"textures differ", {{0, 0, 1}, {1, 0, 1}}, 2, 1, 2},
        {"colours switched off", {{0, 0, 1}, {0, 0, 0}}, 1, 1, 2},
        {"no material on either", {{0, -1, 1}, {0, -1, 1}}, 1, 1, 1},
    };
    Z3DTexture* tex[2] = {makeTexture(8, 8, 0, [](int, int) { return kWhite; }),
                          makeTexture(8, 8, 0, [](int, int) { return kWhite; })};
    Z3DMaterial mats[2];
    for (const Case& c : cases) {
        Z3DObject* o = addObject(0, 2, 6);
        for (size_t i = 0; i < c.triangles.size(); ++i) {
            const Step& s = c.triangles[i];
            Z3DTriangle* t = o->getTriangle(static_cast<int>(i));
            if (s.colours) {
                placeTriangle(o, static_cast<int>(i), static_cast<float>(i) * 4 - 2, 0);
            } else {
                // The same corners, without colours: a triangle that never had them.
                *t = Z3DTriangle{};
                for (int k = 0; k < 3; ++k) t->setVertex(k, o->getVertex(static_cast<int>(i) * 3 + k));
                for (int k = 0; k < 3; ++k) o->getVertex(static_cast<int>(i) * 3 + k)->enable();
                t->enable();
            }
            t->setTexture(tex[s.texture]);
            if (s.material >= 0) t->setMaterial(&mats[s.material]);
        }
        ASSERT_EQ(frame(), 1);  // the first frame uploads the textures
        // Only the second frame is counted, when the textures are in place. It still binds once
        // and sets one material even if nothing changed, as each frame starts from the reset
        // values.
        glCallCounts = GlCallCounts{};
        ASSERT_EQ(frame(), 1);
        EXPECT_EQ(glCallCounts.glBindTexture, c.binds) << c.name;
        EXPECT_EQ(glCallCounts.glTexImage2D, 0) << c.name;
        // Each material takes four glMaterialfv calls, for ambient, diffuse, specular and
        // emission, and one glMateriali for the shininess.
        EXPECT_EQ(glCallCounts.glMaterialfv, 4 * c.materialSets) << c.name;
        EXPECT_EQ(glCallCounts.glMateriali, c.materialSets) << c.name;
        EXPECT_EQ(glCallCounts.glBegin, c.batches) << c.name;
        EXPECT_EQ(glCallCounts.glEnd, c.batches) << c.name;
        EXPECT_EQ(glCallCounts.glVertex3f, 6) << c.name;
        // Taken out of the scene so that the next case counts its own two triangles only.
        scene->removeObject(o);
    }
    // A texture given a new image is uploaded again, once.
    tex[0]->setImage(tex[0]->size, tex[0]->pixels, 0);
    Z3DObject* o = addObject(0, 1, 3);
    placeTriangle(o, 0, 0, 0);
    o->getTriangle(0)->setTexture(tex[0]);
    glCallCounts = GlCallCounts{};
    ASSERT_EQ(frame(), 1);
    // One call, because the texture is not mipmapped and has level 0 alone. The frame after it
    // makes none, since the upload cleared the dirty mark.
    EXPECT_EQ(glCallCounts.glTexImage2D, 1);
    glCallCounts = GlCallCounts{};
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(glCallCounts.glTexImage2D, 0);
}

}  // namespace
