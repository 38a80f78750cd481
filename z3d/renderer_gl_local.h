// The OpenGL 1.1 entry points of the renderer. In the engine's test build (ZELK_COUNT_GL_CALLS) each
// name stands for "count the call, then make it", so a test reads which calls a frame made; a name
// inside its own macro is not replaced again, so the real entry point is still the one called.
#pragma once
#include <GL/gl.h>

#ifdef ZELK_COUNT_GL_CALLS
#include "z3d/gl_call_counts.h"

#define ZELK_COUNTED_GL(name) (++::zelk::glCallCounts.name, ::name)
#define glBegin ZELK_COUNTED_GL(glBegin)
#define glBindTexture ZELK_COUNTED_GL(glBindTexture)
#define glBlendFunc ZELK_COUNTED_GL(glBlendFunc)
#define glClear ZELK_COUNTED_GL(glClear)
#define glClearColor ZELK_COUNTED_GL(glClearColor)
#define glClearDepth ZELK_COUNTED_GL(glClearDepth)
#define glColor4ub ZELK_COUNTED_GL(glColor4ub)
#define glDepthFunc ZELK_COUNTED_GL(glDepthFunc)
#define glDisable ZELK_COUNTED_GL(glDisable)
#define glEnable ZELK_COUNTED_GL(glEnable)
#define glEnd ZELK_COUNTED_GL(glEnd)
#define glFlush ZELK_COUNTED_GL(glFlush)
#define glFogf ZELK_COUNTED_GL(glFogf)
#define glFogfv ZELK_COUNTED_GL(glFogfv)
#define glFogi ZELK_COUNTED_GL(glFogi)
#define glFrontFace ZELK_COUNTED_GL(glFrontFace)
#define glFrustum ZELK_COUNTED_GL(glFrustum)
#define glGetIntegerv ZELK_COUNTED_GL(glGetIntegerv)
#define glHint ZELK_COUNTED_GL(glHint)
#define glLightf ZELK_COUNTED_GL(glLightf)
#define glLightfv ZELK_COUNTED_GL(glLightfv)
#define glLighti ZELK_COUNTED_GL(glLighti)
#define glLoadIdentity ZELK_COUNTED_GL(glLoadIdentity)
#define glMaterialfv ZELK_COUNTED_GL(glMaterialfv)
#define glMateriali ZELK_COUNTED_GL(glMateriali)
#define glMatrixMode ZELK_COUNTED_GL(glMatrixMode)
#define glMultMatrixf ZELK_COUNTED_GL(glMultMatrixf)
#define glNormal3f ZELK_COUNTED_GL(glNormal3f)
#define glPixelStorei ZELK_COUNTED_GL(glPixelStorei)
#define glPolygonMode ZELK_COUNTED_GL(glPolygonMode)
#define glPopMatrix ZELK_COUNTED_GL(glPopMatrix)
#define glPushMatrix ZELK_COUNTED_GL(glPushMatrix)
#define glShadeModel ZELK_COUNTED_GL(glShadeModel)
#define glTexCoord2f ZELK_COUNTED_GL(glTexCoord2f)
#define glTexEnvf ZELK_COUNTED_GL(glTexEnvf)
#define glTexImage2D ZELK_COUNTED_GL(glTexImage2D)
#define glTexParameteri ZELK_COUNTED_GL(glTexParameteri)
#define glVertex3f ZELK_COUNTED_GL(glVertex3f)
#define glViewport ZELK_COUNTED_GL(glViewport)
#endif
