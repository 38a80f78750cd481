// The renderer: one Z3DScene drawn with immediate-mode OpenGL 1.1 on the render thread. State changes
// are made only when a triangle needs a different texture, material or colour-material setting than
// the one before it, and consecutive triangles share one glBegin batch until a change that OpenGL does
// not allow inside a batch. Apart from the reduced levels built at upload, a frame allocates nothing.
#include "z3d/renderer_local.h"

#include "z3d/renderer_gl_local.h"
#include "z3d/vector_math.h"

#include <cmath>
#include <new>

namespace zelk {

namespace {

// The material of a triangle that has none: the material defaults.
const Z3DMaterial kDefaultMaterial;

// The order red, green, blue, alpha is what glMaterialfv, glLightfv and glFogfv read; they copy
// the four values during the call, so callers can reuse one array for colour after colour.
void toFloats(Colour c, float out[4])
{
    out[0] = c.red * kColourByteToFloat;
    out[1] = c.green * kColourByteToFloat;
    out[2] = c.blue * kColourByteToFloat;
    out[3] = c.alpha * kColourByteToFloat;
}

// s = (D × U) / |D × U| and u = s × D: the frame's local x and y axes.
void frameAxes(Vector3 direction, Vector3 up, Vector3* s, Vector3* u)
{
    *s = unitByDivision(cross(direction, up));
    *u = cross(*s, direction);
}

// drawingTriangles records whether a glBegin is open, so this can be called before any state
// change: with no batch open it does nothing, where a bare glEnd would raise an OpenGL error.
void endBatch(Z3DInstance& in)
{
    if (!in.drawingTriangles) return;
    glEnd();
    in.drawingTriangles = 0;
}

// Every failure exit of drawObject: close the batch, pop this object's matrix, report.
int failObject(Z3DInstance& in, const char* text)
{
    // The batch must close first, because glPopMatrix is not allowed between glBegin and glEnd.
    endBatch(in);
    glPopMatrix();
    // A null text means the callee has already reported, as buildMipmaps does through
    // uploadTexture; the pass still ends.
    if (text) in.setError(text);
    return 0;
}

// Sets front faces only, which is enough while back faces are culled. A null material falls back
// to the defaults, so a triangle without one does not inherit the previous triangle's.
void applyMaterial(const Z3DMaterial* material)
{
    const Z3DMaterial& m = material ? *material : kDefaultMaterial;
    float c[4];
    toFloats(m.ambient, c);
    glMaterialfv(GL_FRONT, GL_AMBIENT, c);
    toFloats(m.diffuse, c);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, c);
    toFloats(m.specular, c);
    glMaterialfv(GL_FRONT, GL_SPECULAR, c);
    toFloats(m.emission, c);
    glMaterialfv(GL_FRONT, GL_EMISSION, c);
    // OpenGL accepts exponents from 0 to 128, so the stored value is halved: 255 becomes 127, and
    // 1 becomes 0.
    glMateriali(GL_FRONT, GL_SHININESS, m.shininess >> 1);
}

// Works on whatever texture is bound, and expects rows without padding, four bytes to a texel.
// OpenGL copies the texels before glTexImage2D returns, so the caller may free the block straight
// afterwards.
void uploadLevel(int level, int width, int height, const uint8_t* pixels)
{
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

constexpr int kBytesPerTexel = 4;

// The back buffer, about to be shown, into the copy.
void copyFrame(const Z3DInstance& in, Z3DFrameCopy& copy)
{
    constexpr size_t kBytesPerPixel = 3;
    // Counted even when the picture does not fit, so a reader can tell a frame that was shown but
    // not copied (count up, size 0 × 0) from no frame at all.
    ++copy.frames;
    const size_t bytes = static_cast<size_t>(in.width) * static_cast<size_t>(in.height) * kBytesPerPixel;
    if (in.width <= 0 || in.height <= 0 || bytes > copy.capacity) {
        copy.width = copy.height = 0;
        return;
    }
    // With the default alignment of 4, a row of 321 pixels (963 bytes) would be padded to 964, and
    // the picture would outgrow the size checked above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL delivers the bottom row first, so the copy is stored bottom-up.
    glReadPixels(0, 0, in.width, in.height, GL_RGB, GL_UNSIGNED_BYTE, copy.pixels);
    copy.width = in.width;
    copy.height = in.height;
}

}  // namespace

void setDefaultGlState()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // With less-or-equal, a surface drawn later at the same depth replaces the earlier one. The
    // depth buffer is cleared to 1.0, the far end, so the first fragment at a pixel passes.
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glEnable(GL_LIGHTING);
}

// The array is column by column, so s, u and -d form the rows of the rotation and the last column
// moves the eye to the origin. For p (0, 0, 5), d (0, 0, -1) and up (0, 1, 0), s is (1, 0, 0), u
// is (0, 1, 0) and the z shift is -5: the world origin lands 5 in front of the eye. Only s is
// normalised here, so d must have unit length and must not be parallel to up.
void applyViewMatrix(Vector3 p, Vector3 d, Vector3 up)
{
    Vector3 s, u;
    frameAxes(d, up, &s, &u);
    const float m[16] = {s.x, u.x, -d.x, 0, s.y, u.y, -d.y, 0, s.z, u.z, -d.z, 0, -dot(s, p), -dot(u, p), dot(d, p), 1};
    glMultMatrixf(m);
}

// Here s, u and -d are the columns, so the object's local -z axis points along its direction and
// its local origin lands on p. With d (0, 0, -1) and up (0, 1, 0) the rotation is the identity and
// only the move to p remains.
void applyObjectMatrix(Vector3 p, Vector3 d, Vector3 up)
{
    Vector3 s, u;
    frameAxes(d, up, &s, &u);
    const float m[16] = {s.x, s.y, s.z, 0, u.x, u.y, u.z, 0, -d.x, -d.y, -d.z, 0, p.x, p.y, p.z, 1};
    glMultMatrixf(m);
}

int renderScene(Z3DInstance& in, const Z3DScene* scene)
{
    // Both refusals come before the first OpenGL call, so the picture on show and the context's
    // state stay as the last frame left them.
    if (!scene) return in.setError("Not a valid scene");
    const Z3DCamera* camera = scene->activeCamera;
    if (!camera) return in.setError("No active camera with which to render scene");

    // With fog on, the background takes the fog colour, so that objects fading out with distance
    // merge into it. The fog is linear from the eye: with fogEnd 300, a fragment at distance 150
    // is half fog.
    float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (camera->fogEnabled) {
        toFloats(camera->fogColour, clear);
        glFogf(GL_FOG_START, 0.0f);
        glFogf(GL_FOG_END, camera->fogEnd);
        glFogfv(GL_FOG_COLOR, clear);
        glEnable(GL_FOG);
    } else {
        glDisable(GL_FOG);
    }
    glClearColor(clear[0], clear[1], clear[2], clear[3]);

    // A picture smaller than the window is centred in it; the projection keeps its own shape.
    if (camera->viewportSize.width >= 2 && camera->viewportSize.height >= 2) {
        // Clearing the lowest bit rounds down to even: 323 × 241 becomes 322 × 240, and in a 640 ×
        // 480 window its corner is at (159, 120). A side of 1 would round to 0, which is why sizes
        // below 2 take the whole window instead.
        int32_t w = camera->viewportSize.width & ~1, h = camera->viewportSize.height & ~1;
        if (w > in.width) w = in.width;
        if (h > in.height) h = in.height;
        glViewport((in.width - w) >> 1, (in.height - h) >> 1, w, h);
    } else {
        glViewport(0, 0, in.width, in.height);
    }
    // glClear is not limited by the viewport, so the border around a smaller picture gets the
    // background colour too.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The view goes onto the projection matrix, so the modelview matrix carries only object placements
    // and OpenGL lights and fogs in world coordinates.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum gets plus and minus n times the tangent, so each angle reaches from the centre of
    // the view to its edge: 45 degrees puts the side edges at -n and n, a picture 90 degrees wide.
    const double th = std::tan(camera->horizontalFov * kDegreesToRadians);
    const double tv = std::tan(camera->verticalFov * kDegreesToRadians);
    const double n = camera->nearPlane, f = camera->farPlane;
    glFrustum(-n * th, n * th, -n * tv, n * tv, n, f);
    applyViewMatrix(camera->position, camera->direction, camera->up);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    in.glLightCount = 0;
    // The light pass covers the whole scene before any triangle is drawn, because OpenGL computes
    // lighting as each vertex is issued; a light placed later would miss the vertices before it.
    // Skipping a disabled object skips its children as well.
    for (int32_t i = 0; i < scene->objectCapacity; ++i) {
        const Z3DObject* o = scene->objects[i];
        if (!o || !o->isEnabled()) continue;
        if (!placeLights(in, o)) break;
    }

    // The first triangle of the frame sets texture, material and colour material explicitly.
    in.currentColourFlag = 2;
    // Null cannot serve as the reset value, since it already stands for "no texture" and "no
    // material". texturingOn and colourMaterialOn are not reset: they mirror switches in the
    // context that last from frame to frame.
    in.currentTexture = Z3DInstance::resetTexture();
    in.currentMaterial = Z3DInstance::resetMaterial();
    for (int32_t i = 0; i < scene->objectCapacity; ++i) {
        const Z3DObject* o = scene->objects[i];
        if (!o || !o->isEnabled()) continue;
        if (!drawObject(in, o)) break;
    }

    glFlush();
    // Read before the swap, since OpenGL platforms in general do not promise the back buffer's
    // contents after it.
    if (z3dShared.frameCopy) copyFrame(in, *z3dShared.frameCopy);
    plat::swapBuffers(in.deviceContext);
    ++z3dShared.frameCount;
    return 1;
}

int placeLights(Z3DInstance& in, const Z3DObject* object)
{
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    if (in.glLightCount >= maxLights) return in.setError("Too many lights to render");

    glPushMatrix();
    // OpenGL transforms a light's position and direction by the modelview matrix at the moment
    // they are set, so the object's placement must already be on the stack. Children recurse under
    // it and so move with their parent.
    applyObjectMatrix(object->position, object->direction, object->up);
    for (int32_t i = 0; i < object->usedLights; ++i) {
        const Z3DLight& light = object->lights[i];
        if (!light.isEnabled()) continue;
        const GLenum slot = static_cast<GLenum>(GL_LIGHT0 + in.glLightCount);
        const Vector3 d = light.direction;
        // The fourth component tells OpenGL the kind of light: 0 makes the vector a direction
        // towards the light, hence the minus signs, and 1 makes it a point.
        if (light.type == Directional) {
            const float position[4] = {-d.x, -d.y, -d.z, 0.0f};  // travels along the direction
            glLightfv(slot, GL_POSITION, position);
        } else {
            const float position[4] = {light.position.x, light.position.y, light.position.z, 1.0f};
            glLightfv(slot, GL_POSITION, position);
        }
        if (light.type == Spot) {
            const float spotDirection[4] = {d.x, d.y, d.z, 0.0f};
            glLightfv(slot, GL_SPOT_DIRECTION, spotDirection);
            glLightf(slot, GL_SPOT_CUTOFF, light.spotCutoff);
        } else {
            // 180 switches the cone off. It has to be set each time, as the slot may have held a
            // spot light in an earlier frame.
            glLighti(slot, GL_SPOT_CUTOFF, 180);
        }
        float c[4];
        toFloats(light.ambient, c);
        glLightfv(slot, GL_AMBIENT, c);
        toFloats(light.diffuse, c);
        glLightfv(slot, GL_DIFFUSE, c);
        toFloats(light.specular, c);
        glLightfv(slot, GL_SPECULAR, c);
        glEnable(slot);
        // Counted before the test, so the light that takes the last slot still shines.
        if (++in.glLightCount >= maxLights) {
            // Each level of the recursion pops its own matrix on the way out, so the stack is
            // level again when renderScene goes on to the triangles.
            glPopMatrix();
            return in.setError("Too many lights to render");
        }
    }
    for (int32_t i = 0; i < object->usedChildren; ++i) {
        const Z3DObject* child = object->children[i];
        if (!child || !child->isEnabled()) continue;
        if (!placeLights(in, child)) {
            glPopMatrix();
            return 0;
        }
    }
    glPopMatrix();
    return 1;
}

int drawObject(Z3DInstance& in, const Z3DObject* object)
{
    glPushMatrix();
    applyObjectMatrix(object->position, object->direction, object->up);
    for (int32_t i = 0; i < object->usedTriangles; ++i) {
        const Z3DTriangle& t = object->triangles[i];
        if (!t.isEnabled()) continue;
        Z3DTexture* texture = t.hasTexture ? t.texture : nullptr;
        Z3DMaterial* material = t.hasMaterial ? t.material : nullptr;

        // Binding a texture and switching texturing are not allowed inside a batch, so it is
        // closed first. A new or dirty texture is bound by uploadTexture itself.
        if (texture != in.currentTexture) {
            endBatch(in);
            if (texture) {
                if (!in.texturingOn) {
                    glEnable(GL_TEXTURE_2D);
                    in.texturingOn = 1;
                }
                if (texture->glName == Z3DTexture::kNoName || texture->dirty) {
                    if (!uploadTexture(in, texture)) return failObject(in, nullptr);
                } else {
                    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->glName));
                }
            } else if (in.texturingOn) {
                glDisable(GL_TEXTURE_2D);
                in.texturingOn = 0;
            }
            in.currentTexture = texture;
        }
        // Material calls are allowed inside a batch.
        if (material != in.currentMaterial) {
            applyMaterial(material);
            in.currentMaterial = material;
        }
        // The flag starts a frame at 2 and so differs from either setting, but the batch is broken
        // only when the context's switch really has to move.
        if (t.hasColours != in.currentColourFlag) {
            if (t.hasColours && !in.colourMaterialOn) {
                endBatch(in);
                glEnable(GL_COLOR_MATERIAL);
                in.colourMaterialOn = 1;
            } else if (!t.hasColours && in.colourMaterialOn) {
                endBatch(in);
                glDisable(GL_COLOR_MATERIAL);
                in.colourMaterialOn = 0;
            }
            in.currentColourFlag = t.hasColours;
        }
        // Opened as late as possible, after the state changes above, so that a run of alike
        // triangles shares one batch.
        if (!in.drawingTriangles) {
            glBegin(GL_TRIANGLES);
            in.drawingTriangles = 1;
        }
        for (int c = 0; c < Z3DTriangle::kCorners; ++c) {
            const Z3DVertex* v = t.corners[c];
            // A bad corner may leave one or two vertices in the open batch; OpenGL drops an
            // incomplete triangle at glEnd, so triangles before it are still drawn.
            if (!v) return failObject(in, "Triangle contains invalid Vertex");
            if (!v->isEnabled()) return failObject(in, "Triangle contains unused Vertex");
            if (t.hasColours) {
                const Colour k = t.colours[c];
                glColor4ub(k.red, k.green, k.blue, k.alpha);
            }
            // A triangle marked textured but without a texture has no size to divide by: it gets no
            // texture coordinates.
            if (texture) {
                // Corner coordinates are in texels: u 64 on a texture 256 wide becomes 0.25.
                glTexCoord2f(static_cast<float>(t.texCoords[c].u) / static_cast<float>(texture->size.width),
                             static_cast<float>(t.texCoords[c].v) / static_cast<float>(texture->size.height));
            }
            // Colour, texture coordinates and normal are current values that glVertex3f picks up,
            // so the vertex call must come last.
            glNormal3f(v->normal.x, v->normal.y, v->normal.z);
            glVertex3f(v->position.x, v->position.y, v->position.z);
        }
        ++z3dShared.polygonCount;
    }
    // Children push and multiply matrices, which is not allowed inside a batch, so a batch never
    // runs on into another object.
    endBatch(in);
    for (int32_t i = 0; i < object->usedChildren; ++i) {
        const Z3DObject* child = object->children[i];
        if (!child || !child->isEnabled()) continue;
        if (!drawObject(in, child)) {
            glPopMatrix();
            return 0;
        }
    }
    glPopMatrix();
    return 1;
}

int uploadTexture(Z3DInstance& in, Z3DTexture* texture)
{
    // Names are handed out in order and never given back, without asking OpenGL for them.
    if (texture->glName == Z3DTexture::kNoName) texture->glName = in.nextTextureName++;
    texture->dirty = 0;
    // The calls below act on the bound texture, and it stays bound for the triangle that needed
    // it.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->glName));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The mipmap filter needs levels all the way down to 1 × 1. Without them GL_LINEAR must be set
    // explicitly, since OpenGL's default filter expects mipmaps and would leave the texture
    // unusable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texture->mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    uploadLevel(0, texture->size.width, texture->size.height, texture->pixels);
    if (texture->mipmapped) return buildMipmaps(in, texture);
    return 1;
}

// Runs in three phases: both sides halve, then a single row, or else a single column, goes on
// alone. 256 × 64 goes down to 4 × 1 and then 2 × 1 and 1 × 1; 4 × 16 goes to 2 × 8 and 1 × 4,
// then 1 × 2 and 1 × 1. A 1 × 1 texture gets no reduced level.
int buildMipmaps(Z3DInstance& in, const Z3DTexture* texture)
{
    const uint8_t* source = texture->pixels;
    uint8_t* owned = nullptr;  // the previous level's block, once it is not the texture's own
    int32_t w = texture->size.width / 2, h = texture->size.height / 2;
    int level = 1;
    auto nextBlock = [&](int32_t texels) -> uint8_t* {
        uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(texels) * kBytesPerTexel];
        if (!block) {
            delete[] owned;
            in.setError("Insufficient memory to generate mipmap textures");
        }
        return block;
    };
    // The previous block is freed only here, because it is the source of the level just finished.
    // The texture's own pixels are never freed, as owned starts out null.
    auto finishLevel = [&](uint8_t* block, int32_t levelW, int32_t levelH) {
        uploadLevel(level++, levelW, levelH, block);
        delete[] owned;
        owned = block;
        source = block;
    };

    while (w >= 1) {
        if (h >= 1) {
            uint8_t* block = nextBlock(w * h);
            if (!block) return 0;
            // Equals the source's width only if that is even; power-of-two sizes keep this true at
            // every level.
            const int32_t row = 2 * w;  // texels in a source row
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    // Texel (3, 2) averages source texels (6, 4), (7, 4), (6, 5) and (7, 5). The
                    // sum is an int, at most 1020, so it cannot overflow a byte, and the shift
                    // rounds down.
                    const uint8_t* a = source + ((2 * y) * row + 2 * x) * kBytesPerTexel;
                    const uint8_t* b = a + row * kBytesPerTexel;
                    uint8_t* out = block + (y * w + x) * kBytesPerTexel;
                    for (int c = 0; c < kBytesPerTexel; ++c)
                        out[c] = static_cast<uint8_t>((a[c] + a[c + kBytesPerTexel] + b[c] + b[c + kBytesPerTexel]) >> 2);
                }
            }
            finishLevel(block, w, h);
            w /= 2;
            h /= 2;
        } else {
            // The height has run out, so the source is one row high and only neighbours in x are
            // averaged.
            uint8_t* block = nextBlock(w);
            if (!block) return 0;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* a = source + 2 * x * kBytesPerTexel;
                for (int c = 0; c < kBytesPerTexel; ++c)
                    block[x * kBytesPerTexel + c] = static_cast<uint8_t>((a[c] + a[c + kBytesPerTexel]) >> 1);
            }
            finishLevel(block, w, 1);
            w /= 2;
        }
    }
    // The source is one texel wide from here on.
    while (h >= 1) {
        uint8_t* block = nextBlock(h);
        if (!block) return 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = source + 2 * y * kBytesPerTexel;
            for (int c = 0; c < kBytesPerTexel; ++c)
                block[y * kBytesPerTexel + c] = static_cast<uint8_t>((a[c] + a[c + kBytesPerTexel]) >> 1);
        }
        finishLevel(block, 1, h);
        h /= 2;
    }
    // Frees the last level's block; for a 1 × 1 texture this is null, which delete[] accepts.
    delete[] owned;
    return 1;
}

}  // namespace zelk
