// OpenGL 1.1 for the web page: the immediate-mode subset the engine draws with, done here in C++ on
// the render thread: matrices, per-vertex lighting (GL 1.1's formula: scene ambient, directional, point
// and spot lights, colour material), the fog distance, texture coordinates. Each frame becomes one list
// of state-tagged triangle batches in clip coordinates, which the page draws with WebGL 2 and one small
// shader on the browser's thread (web/page.js, glFrame) when the frame is swapped or read back. So the
// render thread keeps its blocking message loop, and only the browser's own thread touches WebGL.
#include "platform/web/web_page.h"

#include <GL/gl.h>
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Element (row, column) is m[column * 4 + row], so the translation sits in m[12], m[13] and m[14].
// Every index expression below relies on this order.
struct Matrix {
    float m[16];  // column-major, as OpenGL keeps it
};

constexpr Matrix kIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Returns a times b, so transforming a vector by the result applies b first and then a. The result
// is built in its own matrix, which lets a caller assign it back over one of the operands.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

struct Vec4 {
    float x, y, z, w;
};

// With w = 0 the fourth column drops out, which is how directions and normals escape the
// translation.
Vec4 transform(const Matrix& a, Vec4 v)
{
    const float* m = a.m;
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

struct Colour4 {
    float r, g, b, a;
};

struct Light {
    bool enabled = false;
    Colour4 ambient{0, 0, 0, 1}, diffuse{0, 0, 0, 1}, specular{0, 0, 0, 1};
    Vec4 position{0, 0, 1, 0};  // eye coordinates
    Vec4 spotDirection{0, 0, -1, 0};
    float spotExponent = 0, spotCutoff = 180;
    float constant = 1, linear = 0, quadratic = 0;
};

struct Material {
    Colour4 ambient{0.2f, 0.2f, 0.2f, 1}, diffuse{0.8f, 0.8f, 0.8f, 1}, specular{0, 0, 0, 1}, emission{0, 0, 0, 1};
    float shininess = 0;
};

constexpr int kLights = 8;
constexpr int kStackDepth = 32;

// What the page draws a batch with; a batch continues while this stays the same.
struct DrawState {
    // A bit set of the constants below. The other fields are filled in whether or not their bit is
    // set.
    uint32_t flags;  // kDepthTest, kBlend, kCull, kTexture, kFog
    uint32_t texture;
    uint32_t blendSource, blendDestination, depthFunction, frontFace, cullFace;
    float fogStart, fogEnd;
    Colour4 fogColour;
};
constexpr uint32_t kDepthTest = 1, kBlend = 2, kCull = 4, kTexture = 8, kFog = 16;
// Thirteen four-byte fields give 13 words. A draw command is therefore the command number, 13
// state words, a vertex count, and then 11 words for each vertex.
constexpr int kStateWords = sizeof(DrawState) / 4;
// A vertex is 11 floats: clip x y z w, r g b a, u v, fog distance.

struct Context {
    std::vector<uint32_t> frame;  // the commands of the frame so far (web_page.h's kGl… numbers)
    // An index and not a pointer, because `frame` may move its storage as it grows. SIZE_MAX means
    // that no batch is open.
    size_t batchHeader = SIZE_MAX;  // where the open batch's state starts in `frame`
    DrawState batchState{};
    bool inBegin = false;
    GLenum error = GL_NO_ERROR;

    // Only the bottom entry of each stack starts as the identity; the rest start as zeros. That
    // does no harm, since glPushMatrix fills an entry before it becomes the top.
    Matrix modelview[kStackDepth] = {kIdentity}, projection[kStackDepth] = {kIdentity};
    int modelviewTop = 0, projectionTop = 0;
    GLenum matrixMode = GL_MODELVIEW;
    Matrix normalMatrix = kIdentity;  // inverse transpose of the modelview's upper 3 x 3
    // Set when the modelview changes and cleared by updateNormalMatrix, so a run of matrix calls
    // costs one inversion, and none at all if no lit vertex follows.
    bool normalMatrixStale = false;

    Colour4 colour{1, 1, 1, 1};
    float normal[3] = {0, 0, 1};
    float texCoord[2] = {0, 0};

    bool lighting = false, colourMaterial = false, depthTest = false, blend = false, cull = false, texture2d = false,
         fog = false;
    Light lights[kLights];
    Material material;
    Colour4 sceneAmbient{0.2f, 0.2f, 0.2f, 1};
    float fogStart = 0, fogEnd = 1;
    Colour4 fogColour{0, 0, 0, 0};
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO, depthFunction = GL_LESS, frontFace = GL_CCW,
           cullFace = GL_BACK;
    Colour4 clearColour{0, 0, 0, 0};
    float clearDepth = 1;
    int viewport[4] = {0, 0, 0, 0};
    uint32_t boundTexture = 0;
    int unpackAlignment = 4, packAlignment = 4;
} gl;

// Keeps the first error until glGetError collects it; later ones are dropped in the meantime.
void setError(GLenum e)
{
    if (gl.error == GL_NO_ERROR) gl.error = e;
}

Matrix& currentMatrix()
{
    return gl.matrixMode == GL_PROJECTION ? gl.projection[gl.projectionTop] : gl.modelview[gl.modelviewTop];
}

// To be called after any change to the current matrix. The projection plays no part in the normal
// matrix, so changing it leaves the cached one valid.
void matrixChanged()
{
    if (gl.matrixMode == GL_MODELVIEW) gl.normalMatrixStale = true;
}

// Inverts the upper 3 x 3 of the modelview and stores the transpose, which keeps normals
// perpendicular to their surfaces under uneven scaling. A uniform scale by 2 gives det = 8 and A =
// 4, so the diagonal becomes 4 / 8 = 0.5.
void updateNormalMatrix()
{
    const float* m = gl.modelview[gl.modelviewTop].m;
    // The 3 x 3 inverse by cofactors; its transpose maps normals.
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A singular modelview gives an all-zero 3 x 3 instead of a division by zero. Normals then
    // come out as zero, and litColour adds neither diffuse nor specular light.
    const float s = det != 0 ? 1.0f / det : 0.0f;
    // inverse = adjugate / det; normal matrix = inverse transposed, stored column-major as a 4 x 4.
    const float inv[9] = {A * s, -(b * i - c * h) * s, (b * f - c * e) * s,
                          B * s, (a * i - c * g) * s,  -(a * f - c * d) * s,
                          C * s, -(a * h - b * g) * s, (a * e - b * d) * s};
    Matrix n = kIdentity;
    // Row r, column k of the transpose is inv[k][r].
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) n.m[col * 4 + row] = inv[col * 3 + row];
    gl.normalMatrix = n;
    gl.normalMatrixStale = false;
}

void push(uint32_t word) { gl.frame.push_back(word); }
// Stores the float's bit pattern unchanged in a word; nothing is rounded or converted to an
// integer.
void pushFloat(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    push(w);
}

// Only forgets where the batch starts; its words stay in the list. It must run before any other
// command is pushed, because an open batch's vertices have to follow one another up to the end of
// `frame`.
void closeBatch() { gl.batchHeader = SIZE_MAX; }

DrawState currentState()
{
    DrawState s{};
    s.flags = (gl.depthTest ? kDepthTest : 0) | (gl.blend ? kBlend : 0) | (gl.cull ? kCull : 0) |
              (gl.texture2d && gl.boundTexture ? kTexture : 0) | (gl.fog ? kFog : 0);
    s.texture = gl.boundTexture;
    s.blendSource = gl.blendSource;
    s.blendDestination = gl.blendDestination;
    s.depthFunction = gl.depthFunction;
    s.frontFace = gl.frontFace;
    s.cullFace = gl.cullFace;
    s.fogStart = gl.fogStart;
    s.fogEnd = gl.fogEnd;
    s.fogColour = gl.fogColour;
    return s;
}

// A batch for the state now in force: the open one when it matches, else a new one.
void openBatch()
{
    const DrawState s = currentState();
    // Comparing bytes works because all the fields are four bytes wide and leave no padding
    // between them. Fields whose flag is off count too: a new fog colour starts a new batch even
    // with fog disabled.
    if (gl.batchHeader != SIZE_MAX && std::memcmp(&s, &gl.batchState, sizeof s) == 0) return;
    push(zelk::web::kGlDraw);
    // Taken after the command number is pushed, so it points at the first state word and the
    // vertex count lies kStateWords further on.
    gl.batchHeader = gl.frame.size();
    gl.batchState = s;
    uint32_t words[kStateWords];
    std::memcpy(words, &s, sizeof s);
    for (uint32_t w : words) push(w);
    push(0);  // vertex count
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Computes the colour of one vertex from its eye-space position, the current normal and the
// material. The emission and scene ambient come first, then each enabled light adds its ambient,
// diffuse and specular terms scaled by its attenuation. The sum is clamped only at the end.
Colour4 litColour(const Vec4& eye)
{
    const Material& m = gl.material;
    Colour4 c{m.emission.r + m.ambient.r * gl.sceneAmbient.r, m.emission.g + m.ambient.g * gl.sceneAmbient.g,
              m.emission.b + m.ambient.b * gl.sceneAmbient.b, 0};
    if (gl.normalMatrixStale) updateNormalMatrix();
    // The normal is not brought to unit length here. With a modelview scaled by 2, a unit normal
    // arrives with length 0.5 and the diffuse term halves.
    const Vec4 n = transform(gl.normalMatrix, {gl.normal[0], gl.normal[1], gl.normal[2], 0});
    for (const Light& l : gl.lights) {
        if (!l.enabled) continue;
        float lx, ly, lz, attenuation = 1;
        // With w = 0 the position is itself the direction towards a light infinitely far away, so
        // there is no distance and attenuation stays 1.
        if (l.position.w == 0) {
            lx = l.position.x, ly = l.position.y, lz = l.position.z;
        } else {
            lx = l.position.x / l.position.w - eye.x / eye.w;
            ly = l.position.y / l.position.w - eye.y / eye.w;
            lz = l.position.z / l.position.w - eye.z / eye.w;
            const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
            // With constant 1, linear 0 and quadratic 0.25, a light 2 units away gives 1 / (1 +
            // 0.25 * 4) = 0.5.
            attenuation = 1.0f / (l.constant + l.linear * d + l.quadratic * d * d);
        }
        const float len = std::sqrt(lx * lx + ly * ly + lz * lz);
        // A light exactly at the vertex has no direction. The zero vector is kept, nl becomes 0,
        // and the light contributes just its ambient part.
        if (len > 0) lx /= len, ly /= len, lz /= len;
        // A cutoff of 180 means light in all directions, and a directional light has no place from
        // which a cone could start, so both skip the cone test.
        if (l.spotCutoff != 180 && l.position.w != 0) {
            const Vec4& s = l.spotDirection;
            const float sl = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
            // The vector (lx, ly, lz) runs from the vertex to the light while the spot direction
            // runs away from the light, hence the minus sign. The spot direction is stored
            // unnormalised, so its length is divided out here.
            const float cosine = sl > 0 ? -(lx * s.x + ly * s.y + lz * s.z) / sl : 0;
            // A cutoff of 60 degrees gives a limit of 0.5: a cosine of 0.8 with exponent 2 scales
            // the light by 0.64, while a cosine of 0.4 lies outside the cone and gives 0. That
            // zero removes the light's ambient part as well.
            attenuation *= cosine >= std::cos(l.spotCutoff * 3.14159265f / 180) ? std::pow(cosine, l.spotExponent) : 0;
        }
        const float nl = n.x * lx + n.y * ly + n.z * lz;
        float r = m.ambient.r * l.ambient.r, g = m.ambient.g * l.ambient.g, b = m.ambient.b * l.ambient.b;
        // A surface turned away from the light gets no diffuse term and no highlight either, even
        // where the half vector alone would produce one.
        if (nl > 0) {
            r += nl * m.diffuse.r * l.diffuse.r;
            g += nl * m.diffuse.g * l.diffuse.g;
            b += nl * m.diffuse.b * l.diffuse.b;
            // The viewer at infinity along +z: the half vector of L and (0, 0, 1).
            float hx = lx, hy = ly, hz = lz + 1;
            const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
            // For the normal (0, 0, 1) and light direction (0, 0.6, 0.8), the half vector is (0,
            // 0.6, 1.8) with length about 1.897, so nh is about 0.949. A shininess of 10 then
            // gives a specular factor of about 0.59.
            const float nh = hl > 0 ? (n.x * hx + n.y * hy + n.z * hz) / hl : 0;
            if (nh > 0) {
                const float s = m.shininess == 0 ? 1.0f : std::pow(nh, m.shininess);
                r += s * m.specular.r * l.specular.r;
                g += s * m.specular.g * l.specular.g;
                b += s * m.specular.b * l.specular.b;
            }
        }
        c.r += attenuation * r, c.g += attenuation * g, c.b += attenuation * b;
    }
    // Alpha comes from the material's diffuse colour alone; the lights do not affect it.
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(m.diffuse.a)};
}

// Must follow each change of gl.colour. While colour material is on, it copies the colour into the
// ambient and diffuse material, so litColour needs to read nothing but the material.
void colourChanged()
{
    if (!gl.colourMaterial) return;
    gl.material.ambient = gl.colour;
    gl.material.diffuse = gl.colour;
}

// Maps a capability to its flag, or to null for one not handled here. Callers ignore null without
// recording an error, so enabling GL_NORMALIZE, for example, has no effect.
bool* capability(GLenum cap)
{
    switch (cap) {
    case GL_LIGHTING: return &gl.lighting;
    case GL_COLOR_MATERIAL: return &gl.colourMaterial;
    case GL_DEPTH_TEST: return &gl.depthTest;
    case GL_BLEND: return &gl.blend;
    case GL_CULL_FACE: return &gl.cull;
    case GL_TEXTURE_2D: return &gl.texture2d;
    case GL_FOG: return &gl.fog;
    }
    // The light enums are consecutive, so GL_LIGHT0 + 3 selects lights[3].
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kLights) return &gl.lights[cap - GL_LIGHT0].enabled;
    return nullptr;
}

Colour4 colourOf(const GLfloat* p) { return {p[0], p[1], p[2], p[3]}; }

// Records the error itself for a light out of range, so callers simply return on null.
Light* lightOf(GLenum light)
{
    if (light < GL_LIGHT0 || light >= GL_LIGHT0 + kLights) {
        setError(GL_INVALID_ENUM);
        return nullptr;
    }
    return &gl.lights[light - GL_LIGHT0];
}

void setLightScalar(GLenum light, GLenum pname, float v)
{
    Light* l = lightOf(light);
    if (!l) return;
    switch (pname) {
    case GL_SPOT_EXPONENT: l->spotExponent = v; return;
    case GL_SPOT_CUTOFF: l->spotCutoff = v; return;
    case GL_CONSTANT_ATTENUATION: l->constant = v; return;
    case GL_LINEAR_ATTENUATION: l->linear = v; return;
    case GL_QUADRATIC_ATTENUATION: l->quadratic = v; return;
    }
    setError(GL_INVALID_ENUM);
}

// Sends the frame so far to the page; `read` asks for a read-back after it is drawn.
void flush(const zelk::web::PixelRead* read, bool frameEnd)
{
    // The list is emptied below, so a header index kept from before would point into the next
    // list.
    closeBatch();
    zelk::web::drawGlFrame(gl.frame.data(), gl.frame.size(), read, frameEnd);
    // Runs as soon as drawGlFrame returns, so that call must have finished with the words by then.
    // Clearing the list leaves matrices, lights and the other state in force for what follows.
    gl.frame.clear();
}

}  // namespace

namespace zelk::web {

// The list is sent even when it is empty, because the end of the frame has to be reported too.
void glFrameEnd() { flush(nullptr, true); }

// Puts all the state back to its initial values and discards any commands not yet sent.
void glContextReset() { gl = Context{}; }

}  // namespace zelk::web

extern "C" {

GLenum glGetError()
{
    const GLenum e = gl.error;
    gl.error = GL_NO_ERROR;
    return e;
}

void glEnable(GLenum cap)
{
    bool* c = capability(cap);
    if (!c) return;
    *c = true;
    // Colour material takes the current colour at once.
    if (cap == GL_COLOR_MATERIAL) colourChanged();
}

void glDisable(GLenum cap)
{
    if (bool* c = capability(cap)) *c = false;
}

GLboolean glIsEnabled(GLenum cap)
{
    const bool* c = capability(cap);
    return c && *c ? GL_TRUE : GL_FALSE;
}

void glHint(GLenum, GLenum) {}
void glShadeModel(GLenum) {}
void glPolygonMode(GLenum, GLenum) {}
// Nothing is sent here: the list leaves for the page in glFrameEnd or glReadPixels.
void glFlush() {}
void glFinish() {}
void glReadBuffer(GLenum) {}
void glTexEnvf(GLenum, GLenum, GLfloat) {}  // GL_MODULATE, the one mode the page draws
void glTexEnvi(GLenum, GLenum, GLint) {}

void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { gl.clearColour = {r, g, b, a}; }
void glClearDepth(GLclampd depth) { gl.clearDepth = static_cast<float>(depth); }
// Like the blend, face and fog setters, this only records the value. It reaches the page with the
// state that the next glBegin samples.
void glDepthFunc(GLenum f) { gl.depthFunction = f; }
void glBlendFunc(GLenum s, GLenum d)
{
    gl.blendSource = s;
    gl.blendDestination = d;
}
void glFrontFace(GLenum mode) { gl.frontFace = mode; }
void glCullFace(GLenum mode) { gl.cullFace = mode; }

// The unpack alignment is used by glTexImage2D when it reads rows; the pack alignment travels with
// the request made by glReadPixels.
void glPixelStorei(GLenum pname, GLint param)
{
    if (pname == GL_UNPACK_ALIGNMENT) gl.unpackAlignment = param;
    if (pname == GL_PACK_ALIGNMENT) gl.packAlignment = param;
}

void glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    gl.viewport[0] = x, gl.viewport[1] = y, gl.viewport[2] = w, gl.viewport[3] = h;
    closeBatch();
    push(zelk::web::kGlViewport);
    // Negative coordinates keep their two's complement bits in the unsigned word, so the reader
    // must take them as signed again.
    for (int v : gl.viewport) push(static_cast<uint32_t>(v));
}

// The clear values are written into the command itself, so a glClearColor later in the frame does
// not alter a clear already listed.
void glClear(GLbitfield mask)
{
    closeBatch();
    push(zelk::web::kGlClear);
    push(mask);
    pushFloat(gl.clearColour.r), pushFloat(gl.clearColour.g), pushFloat(gl.clearColour.b), pushFloat(gl.clearColour.a);
    pushFloat(gl.clearDepth);
}

// GL_VIEWPORT writes four integers, so the caller's buffer must have room for them; the other
// names write one.
void glGetIntegerv(GLenum pname, GLint* params)
{
    switch (pname) {
    case GL_MAX_LIGHTS: *params = kLights; return;
    case GL_MAX_TEXTURE_SIZE: *params = 4096; return;
    case GL_MAX_MODELVIEW_STACK_DEPTH: *params = kStackDepth; return;
    case GL_VIEWPORT: std::memcpy(params, gl.viewport, sizeof gl.viewport); return;
    }
    *params = 0;
    setError(GL_INVALID_ENUM);
}

void glMatrixMode(GLenum mode) { gl.matrixMode = mode; }

void glLoadIdentity()
{
    currentMatrix() = kIdentity;
    matrixChanged();
}

void glMultMatrixf(const GLfloat* m)
{
    Matrix b;
    std::memcpy(b.m, m, sizeof b.m);
    // The new matrix goes on the right, so the transformation given last is the first to act on a
    // vertex.
    currentMatrix() = multiply(currentMatrix(), b);
    matrixChanged();
}

// The -1 in the third column makes clip w equal to -z of the eye position. With n = 1 and f = 3
// the z terms are -2 and -3: z = -1 gives -1 / 1 = -1 at the near plane, and z = -3 gives 3 / 3 =
// 1 at the far plane.
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    const Matrix m{{static_cast<float>(2 * n / (r - l)), 0, 0, 0, 0, static_cast<float>(2 * n / (t - b)), 0, 0,
                    static_cast<float>((r + l) / (r - l)), static_cast<float>((t + b) / (t - b)),
                    static_cast<float>(-(f + n) / (f - n)), -1, 0, 0, static_cast<float>(-2 * f * n / (f - n)), 0}};
    currentMatrix() = multiply(currentMatrix(), m);
    matrixChanged();
}

void glPushMatrix()
{
    int& top = gl.matrixMode == GL_PROJECTION ? gl.projectionTop : gl.modelviewTop;
    Matrix* stack = gl.matrixMode == GL_PROJECTION ? gl.projection : gl.modelview;
    // The stack holds 32 matrices including the bottom one, so 31 pushes succeed and the next
    // records an overflow and leaves the stack as it was.
    if (top + 1 >= kStackDepth) return setError(GL_STACK_OVERFLOW);
    // The new top equals the old one, so the cached normal matrix stays valid and matrixChanged is
    // not needed.
    stack[top + 1] = stack[top];
    ++top;
}

void glPopMatrix()
{
    int& top = gl.matrixMode == GL_PROJECTION ? gl.projectionTop : gl.modelviewTop;
    if (top == 0) return setError(GL_STACK_UNDERFLOW);
    --top;
    // The matrix now uncovered may differ from the one popped, so the normal matrix has to be
    // worked out again.
    matrixChanged();
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* p)
{
    Light* l = lightOf(light);
    if (!l) return;
    const Matrix& mv = gl.modelview[gl.modelviewTop];
    switch (pname) {
    case GL_AMBIENT: l->ambient = colourOf(p); return;
    case GL_DIFFUSE: l->diffuse = colourOf(p); return;
    case GL_SPECULAR: l->specular = colourOf(p); return;
    // Converted to eye coordinates by the modelview in force at this call. Later matrix changes do
    // not move the light, so a light fixed in the scene has to be set again after the camera's
    // matrix is loaded.
    case GL_POSITION: l->position = transform(mv, {p[0], p[1], p[2], p[3]}); return;
    case GL_SPOT_DIRECTION: {
        // Directions transform by the upper 3 x 3 of the modelview.
        const Vec4 d = transform(mv, {p[0], p[1], p[2], 0});
        l->spotDirection = d;
        return;
    }
    }
    // Names that are not vectors take their value from p[0]; setLightScalar also records the error
    // for unknown ones.
    setLightScalar(light, pname, p[0]);
}

void glLightf(GLenum light, GLenum pname, GLfloat v) { setLightScalar(light, pname, v); }
void glLighti(GLenum light, GLenum pname, GLint v) { setLightScalar(light, pname, static_cast<float>(v)); }

// The position comes back in eye coordinates, as glLightfv stored it, and so can differ from the
// values the program passed in.
void glGetLightfv(GLenum light, GLenum pname, GLfloat* p)
{
    const Light* l = lightOf(light);
    if (!l) return;
    auto put = [&](const Colour4& c) { p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; };
    switch (pname) {
    case GL_AMBIENT: return put(l->ambient);
    case GL_DIFFUSE: return put(l->diffuse);
    case GL_SPECULAR: return put(l->specular);
    case GL_POSITION: p[0] = l->position.x, p[1] = l->position.y, p[2] = l->position.z, p[3] = l->position.w; return;
    case GL_SPOT_CUTOFF: p[0] = l->spotCutoff; return;
    }
    setError(GL_INVALID_ENUM);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* p)
{
    if (face == GL_BACK) return;  // one-sided lighting: the back faces' material is never used
    Material& m = gl.material;
    switch (pname) {
    case GL_AMBIENT: m.ambient = colourOf(p); return;
    case GL_DIFFUSE: m.diffuse = colourOf(p); return;
    case GL_AMBIENT_AND_DIFFUSE: m.ambient = m.diffuse = colourOf(p); return;
    case GL_SPECULAR: m.specular = colourOf(p); return;
    case GL_EMISSION: m.emission = colourOf(p); return;
    case GL_SHININESS: m.shininess = p[0]; return;
    }
    setError(GL_INVALID_ENUM);
}

// Passes the address of a single float, so the name must be GL_SHININESS: the colour names read
// four floats. The same holds for glMateriali.
void glMaterialf(GLenum face, GLenum pname, GLfloat v) { glMaterialfv(face, pname, &v); }
void glMateriali(GLenum face, GLenum pname, GLint v)
{
    const GLfloat f = static_cast<GLfloat>(v);
    glMaterialfv(face, pname, &f);
}

void glFogf(GLenum pname, GLfloat v)
{
    // GL_LINEAR is small enough to be exact as a float, so the comparison below also holds when
    // the mode arrives through glFogi.
    if (pname == GL_FOG_START) gl.fogStart = v;
    else if (pname == GL_FOG_END) gl.fogEnd = v;
    else if (pname != GL_FOG_MODE || v != GL_LINEAR) setError(GL_INVALID_ENUM);  // linear fog only
}
void glFogi(GLenum pname, GLint v) { glFogf(pname, static_cast<GLfloat>(v)); }
void glFogfv(GLenum pname, const GLfloat* p)
{
    if (pname == GL_FOG_COLOR) gl.fogColour = colourOf(p);
    else glFogf(pname, p[0]);
}

// On an error no batch is opened and inBegin is left alone. After a refused mode outside a
// begin/end pair, glVertex3f therefore drops the vertices that follow.
void glBegin(GLenum mode)
{
    if (gl.inBegin || mode != GL_TRIANGLES) return setError(GL_INVALID_OPERATION);  // triangles only
    gl.inBegin = true;
    openBatch();
}

// The batch stays open on purpose, so the next glBegin with the same state adds to it. Two
// triangles drawn in separate pairs become one batch with a vertex count of 6.
void glEnd()
{
    if (!gl.inBegin) return setError(GL_INVALID_OPERATION);
    gl.inBegin = false;
}

void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a)
{
    gl.colour = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    colourChanged();
}
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    gl.colour = {r, g, b, a};
    colourChanged();
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    gl.normal[0] = x, gl.normal[1] = y, gl.normal[2] = z;
}

void glTexCoord2f(GLfloat u, GLfloat v)
{
    gl.texCoord[0] = u, gl.texCoord[1] = v;
}

// Finishes a vertex completely at the call: position, lighting, texture coordinates and fog
// distance are taken from the current state and appended as 11 words. Colour, normal and texture
// coordinates must therefore be set before it.
void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (!gl.inBegin) return;
    // The eye position is kept as a step of its own because lighting and the fog distance are
    // worked out in eye space.
    const Vec4 eye = transform(gl.modelview[gl.modelviewTop], {x, y, z, 1});
    const Vec4 clip = transform(gl.projection[gl.projectionTop], eye);
    const Colour4 c = gl.lighting ? litColour(eye) : gl.colour;
    pushFloat(clip.x), pushFloat(clip.y), pushFloat(clip.z), pushFloat(clip.w);
    pushFloat(c.r), pushFloat(c.g), pushFloat(c.b), pushFloat(c.a);
    pushFloat(gl.texCoord[0]), pushFloat(gl.texCoord[1]);
    // The fog's distance: the eye-space depth, as the desktop drivers take it.
    pushFloat(std::fabs(eye.z / eye.w));
    // Counts the vertex in the word just after the batch's 13 state words. This relies on the
    // batch opened by glBegin still being the open one.
    ++gl.frame[gl.batchHeader + kStateWords];
}

// Takes effect for drawing at the next glBegin, but at once for glTexParameteri and glTexImage2D,
// which write the bound name into their commands.
void glBindTexture(GLenum, GLuint name) { gl.boundTexture = name; }

void glTexParameteri(GLenum, GLenum pname, GLint value)
{
    if (!gl.boundTexture) return;
    // The command takes its place in the list after the triangles already recorded and before
    // those that follow.
    closeBatch();
    push(zelk::web::kGlTexParameter);
    push(gl.boundTexture), push(pname), push(static_cast<uint32_t>(value));
}

// Levels go to the page as RGBA rows, tightly packed.
void glTexImage2D(GLenum, GLint level, GLint, GLsizei width, GLsizei height, GLint, GLenum format, GLenum type,
                  const GLvoid* pixels)
{
    // Zero marks a format that is not supported; the check below refuses it.
    const int channels = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 0;
    if (!gl.boundTexture || !channels || type != GL_UNSIGNED_BYTE || width < 0 || height < 0)
        return setError(GL_INVALID_ENUM);
    closeBatch();
    push(zelk::web::kGlTexImage);
    push(gl.boundTexture), push(static_cast<uint32_t>(level)), push(static_cast<uint32_t>(width)),
        push(static_cast<uint32_t>(height));
    const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t at = gl.frame.size();
    // One word holds one RGBA texel. The pointer into the list is taken only after this resize,
    // since growing may move the storage.
    gl.frame.resize(at + texels);
    uint8_t* out = reinterpret_cast<uint8_t*>(gl.frame.data() + at);
    const size_t align = static_cast<size_t>(gl.unpackAlignment);
    // Rounds the row length up to the unpack alignment. Five RGB texels take 15 bytes, which
    // alignment 4 turns into (15 + 3) / 4 * 4 = 16, so one padding byte is skipped per row.
    const size_t stride = (static_cast<size_t>(width) * channels + align - 1) / align * align;
    const uint8_t* in = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = in ? in + y * stride + static_cast<size_t>(x) * channels : nullptr;
            // RGB texels get an alpha of 255. Without source pixels, every byte including alpha is
            // written as 0.
            for (int c = 0; c < 4; ++c) *out++ = p ? (c < channels ? p[c] : 255) : 0;
        }
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels)
{
    if ((format != GL_RGB && format != GL_RGBA) || type != GL_UNSIGNED_BYTE) return setError(GL_INVALID_ENUM);
    const zelk::web::PixelRead read{x, y, width, height, format == GL_RGBA ? 4 : 3, gl.packAlignment,
                                    static_cast<uint8_t*>(pixels)};
    // Sends the commands recorded so far together with the read, so the pixels include what was
    // drawn before this call. The frame is not ended, and later drawing goes into a fresh list.
    // The request lives on this stack, so it must not be used after the call returns.
    flush(&read, false);
}

}  // extern "C"
