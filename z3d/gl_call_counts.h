// A count per OpenGL entry point the renderer calls, kept by the engine's test build only (the one
// compiled with ZELK_COUNT_GL_CALLS), so tests can see which state changes a frame made. The demo's
// engine calls OpenGL directly and has none of this.
#pragma once

namespace zelk {

#define ZELK_RENDERER_GL_CALLS(X)                                                                      \
    X(glBegin) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor) X(glClearDepth) X(glColor4ub) \
    X(glDepthFunc) X(glDisable) X(glEnable) X(glEnd) X(glFlush) X(glFogf) X(glFogfv) X(glFogi)          \
    X(glFrontFace) X(glFrustum) X(glGetIntegerv) X(glHint) X(glLightf) X(glLightfv) X(glLighti)         \
    X(glLoadIdentity) X(glMaterialfv) X(glMateriali) X(glMatrixMode) X(glMultMatrixf) X(glNormal3f)     \
    X(glPixelStorei) X(glPolygonMode) X(glPopMatrix) X(glPushMatrix) X(glShadeModel) X(glTexCoord2f)    \
    X(glTexEnvf) X(glTexImage2D) X(glTexParameteri) X(glVertex3f) X(glViewport)

struct GlCallCounts {
#define ZELK_GL_COUNT_FIELD(name) int name = 0;
    ZELK_RENDERER_GL_CALLS(ZELK_GL_COUNT_FIELD)
#undef ZELK_GL_COUNT_FIELD
};

// Written on the render thread; read by a test while the main thread waits, or after the frame.
extern GlCallCounts glCallCounts;

}  // namespace zelk
