#pragma once
// The one place that picks the GL header: the loader on the desktop, the ES 3 header in the
// browser build. Everything in app/render includes this and nothing else of GL.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
