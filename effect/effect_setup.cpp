// The show's set-up: every engine object, pool and buffer the timeline uses, made once.
#include "shell/shell.h"
#include "effect/effect.h"
#include "files/image_file.h"

#include <cstring>
#include <new>

namespace zelk {

namespace {

constexpr int kObjectLights = 1;
constexpr Colour kWhite{255, 255, 255, 255};
constexpr Colour kSurfaceAmbient{50, 50, 50, 255};
constexpr float kSpoutHeight = 20.0f;
constexpr float kSpoutSpacing = 100.0f;

// The image as RGBA texels in its own row order, opaque.
uint8_t* opaqueTexels(const RgbImage& image)
{
    const size_t texels = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
    uint8_t* block = new (std::nothrow) uint8_t[texels * 4];
    if (!block) return nullptr;
    std::memset(block, 0, texels * 4);
    const unsigned char* rgb = image.pixels();
    for (size_t i = 0; i < texels; ++i) {
        block[i * 4 + 0] = rgb[i * 3 + 0];
        block[i * 4 + 1] = rgb[i * 3 + 1];
        block[i * 4 + 2] = rgb[i * 3 + 2];
        block[i * 4 + 3] = 255;
    }
    return block;
}

}  // namespace

void setupEffect(Effect& e, Z3DInstance* engine)
{
    e.engine = engine;

    // The scene, with one camera and room for two objects; the camera a little way out on the z axis.
    e.scene = engine->createScene(1, 2);
    if (!e.scene || e.scene->cameraCount < 1 || e.scene->objectCapacity < 2) errorExit("Could not create new scene");
    e.camera = e.scene->getCamera(0);
    e.scene->setActiveCamera(e.camera);
    e.camera->setPosition(Vector3{0.0f, 0.0f, kCameraDistance});

    // The blob; without all of its arrays it could not hold a surface either.
    e.effectObject = engine->createObject(0, kObjectLights, kSurfacePoolSize, kSurfacePoolSize);
    if (!e.effectObject || e.effectObject->getLightCapacity() < kObjectLights ||
        e.effectObject->getTriangleCapacity() < kSurfacePoolSize ||
        e.effectObject->getVertexCapacity() < kSurfacePoolSize)
        errorExit("Could not create new object");
    e.effectObject->enable();

    // The vertex pool: the blob's vertices, enabled and facing +z, in index order.
    e.vertexPool = new (std::nothrow) Z3DVertex*[kSurfacePoolSize];
    if (!e.vertexPool) errorExit("Couldn't allocate vertex LUT");
    for (int i = 0; i < kSurfacePoolSize; ++i) {
        Z3DVertex* v = e.effectObject->getVertex(i);
        v->enable();
        v->setNormal(Vector3{0.0f, 0.0f, 1.0f});
        e.vertexPool[i] = v;
    }

    // The surface texture; its texels stay for the whole run, the decoded image does not.
    RgbImage* image = loadImageFile("zelk2.jpg");
    if (!image) errorExit("Could not load zelk2.jpg");
    e.surfacePixels = opaqueTexels(*image);
    if (!e.surfacePixels) errorExit("Could not allocate the texture of zelk2.jpg");
    e.surfaceTexture = engine->createTexture();
    if (!e.surfaceTexture) errorExit("Could not allocate the texture of zelk2.jpg");
    e.surfaceTexture->setImage(Z3DSize{image->width(), image->height()}, e.surfacePixels, 1);
    delete image;

    // The triangle pool: every triangle textured and white, none of them counted yet.
    e.trianglePool = new (std::nothrow) Z3DTriangle*[kSurfacePoolSize];
    if (!e.trianglePool) errorExit("Couldn't allocate triangle LUT");
    for (int i = 0; i < kSurfacePoolSize; ++i) {
        Z3DTriangle* t = e.effectObject->getTriangle(i);
        t->enable();
        t->setTexture(e.surfaceTexture);
        for (int c = 0; c < Z3DTriangle::kCorners; ++c) t->setColour(c, kWhite);
        e.trianglePool[i] = t;
    }
    e.effectObject->setTriangleCount(0);

    // The blob's own light, then the blob into the scene.
    Z3DLight* light = e.effectObject->getLight(0);
    light->enable();
    light->setType(Directional);
    light->setAmbient(kSurfaceAmbient);
    e.scene->addObject(e.effectObject);

    // The polygoniser's case table and its two field planes.
    buildCaseTable();
    e.planes[0] = new (std::nothrow) FieldCell[kPlaneCells];
    if (!e.planes[0]) errorExit("Insufficient memory for plane 1");
    e.planes[1] = new (std::nothrow) FieldCell[kPlaneCells];
    if (!e.planes[1]) errorExit("Insufficient memory for plane 2");

    // The balls wait to be launched from the two spouts.
    for (Ball& b : e.balls) b.active = 0;
    for (int n = 0; n < kSpawnTemplateCount; ++n) {
        SpawnTemplate& s = e.spawnTemplates[n];
        s.position = Vector3{(static_cast<float>(n) - 0.5f) * kSpoutSpacing, kSpoutHeight, 0.0f};
        s.velocity = Vector3{0.0f, 1.0f, 0.0f};
        s.weight = 1;
    }

    // The polygoniser's view of all of the above.
    e.surface.balls = e.balls;
    e.surface.planes[0] = e.planes[0];
    e.surface.planes[1] = e.planes[1];
    e.surface.object = e.effectObject;
    e.surface.vertexPool = e.vertexPool;
    e.surface.vertexPoolSize = kSurfacePoolSize;
    e.surface.trianglePool = e.trianglePool;
    e.surface.trianglePoolSize = kSurfacePoolSize;

    // The text overlay, last, so that it is drawn after the blob.
    setupTextOverlay(e);
}

}  // namespace zelk
