#pragma once
// GLSL sources of the renderer. Bodies are written once for both GL 3.3 core and GLSL ES 3.00;
// only the first lines differ, and with_version() puts them in.
#include <string>

namespace quellmir::app::render {

enum class GlslProfile { Core330, Es300 };

// The profile shaders are built for: ES in the browser, core on the desktop unless a desktop
// run asks for an ES context (to check the browser's dialect on a desktop driver).
GlslProfile native_profile();
void set_profile(GlslProfile p);
// The version line (and, for ES, the default precisions) followed by the body.
std::string with_version(const char* body, GlslProfile profile);

namespace shaders {
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kUiVertex;
extern const char* const kUiFragment;
}  // namespace shaders

}  // namespace quellmir::app::render
