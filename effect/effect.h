// The show: a scene with one camera and one textured blob object lit by its own light, and the
// timeline that runs frame after frame until Escape — eight balls rising from two spouts and falling
// back like a fountain, their field turned into the blob's surface, the camera circling the origin,
// the scheduled texts typed on the overlay in front of it, one render per frame. Time comes only from the clock (secondsSinceStart); every motion scales with
// the measured frame time. Main thread only. Failures end the program through errorExit.
#pragma once
#include "effect/polygoniser.h"
#include "effect/text_overlay.h"
#include "z3d/instance.h"

#include <cstdint>

namespace zelk {

// Where a ball is launched from, and how likely this spout is to be chosen.
struct SpawnTemplate {
    Vector3 position;
    Vector3 velocity;
    int32_t weight = 0;  // relative chance
};
inline constexpr int kSpawnTemplateCount = 2;

// How far the camera stays from the origin: it starts on the z axis and circles at this distance.
inline constexpr float kCameraDistance = 250.0f;

// What the set-up builds and the timeline works on; all of it lives for the whole run.
struct Effect {
    Z3DInstance* engine = nullptr;
    Z3DScene* scene = nullptr;              // one camera, room for two objects
    Z3DCamera* camera = nullptr;            // the scene's camera 0, its active one
    Z3DObject* effectObject = nullptr;      // the blob: 1 light, 2000 triangles, 2000 vertices
    Z3DVertex** vertexPool = nullptr;       // the object's vertices, enabled, in index order
    Z3DTriangle** trianglePool = nullptr;   // its triangles, enabled, textured, white corners
    Z3DTexture* surfaceTexture = nullptr;   // "zelk2.jpg", mipmapped
    uint8_t* surfacePixels = nullptr;       // its RGBA texels
    FieldCell* planes[2] = {};              // the polygoniser's two field planes
    Ball balls[kBallCount];
    SpawnTemplate spawnTemplates[kSpawnTemplateCount];
    Polygoniser surface;                    // the polygoniser's view of all of the above
    TextOverlay text;                       // the typed texts in front of the camera

    // The timeline's clock: effect time t = secondsSinceStart − startTime.
    int32_t totalWeight = 0;
    long double startTime = 0;
    float previousFrameTime = 0;
};

// Builds the scene, camera, object, pools, texture, light, case table, planes, balls and spawn
// templates on the engine (after init). Texts: "Could not create new scene", "Could not create new
// object", "Couldn't allocate vertex LUT", "Could not load zelk2.jpg", "Could not allocate the
// texture of zelk2.jpg", "Couldn't allocate triangle LUT", "Insufficient memory for plane 1",
// "Insufficient memory for plane 2"; then the text overlay's (setupTextOverlay).
void setupEffect(Effect& effect, Z3DInstance* engine);

// The text overlay, the set-up's last step: the overlay texture size 256 × 256, its texture, its white
// material and the overlay rectangle, enabled and added to the scene after the blob. Texts: "Could not
// create new texture", "Could not create new material".
void setupTextOverlay(Effect& effect);

// The frame's text step for effect time t, after the camera has moved: the schedule's text for t; when
// it changed, the teletype cleared and the whole text typed again (each character it gained beeps) and
// its screen given to the overlay texture; then the rectangle placed in front of the camera. The
// teletype's set-up runs in the first frame and may end the program with its own texts.
void updateTextOverlay(Effect& effect, float t);

// Seeds the random generator with 123456 and starts effect time at the clock's present reading.
void startTimeline(Effect& effect);

// One frame's motion for effect time t: k = 5 × (t − previous frame time); the balls move in array
// order; the surface is rebuilt; the camera goes to (250 cos t, 0, 250 sin t), looking at the origin.
void advanceFrame(Effect& effect, float t);

// One ball for effect time t and motion step k: below −150 it stops; an active ball moves and falls,
// an inactive one is re-launched from a template chosen by weight (random draws, in this order: the
// template, a wobble for x, y and z, the speed); then its strength follows its age and height.
void moveBall(Ball& ball, float t, float k, const SpawnTemplate* templates, int32_t totalWeight);

// One frame of the show at the clock's present reading: effect time t = secondsSinceStart − startTime,
// advanceFrame, updateTextOverlay, render (a frame that outlasts the render time-out is waited for
// before the scene changes again). Answers t. The live show and zelk-capture both draw every frame
// through here.
float runFrame(Effect& effect);

// startTimeline, then runFrame until shell.escapePressed. Then the two pools are freed and the process
// ends through errorExit with no text (status 0).
[[noreturn]] void runTimeline(Effect& effect);

}  // namespace zelk
