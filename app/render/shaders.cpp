/*
 * Supplies the renderer's GLSL as bodies without a version line, plus the process-wide profile
 * that names the dialect in use. A body compiles only after with_version() has put its header in
 * front. Each vertex body pairs with the fragment body after it through matching out and in names,
 * so rename a varying in both. The attribute locations are fixed numbers that the vertex array
 * setup must repeat.
 */
#include "app/render/shaders.h"

namespace quellmir::app::render {

namespace {
#ifdef __EMSCRIPTEN__
GlslProfile g_profile = GlslProfile::Es300;
#else
GlslProfile g_profile = GlslProfile::Core330;
#endif
}  // namespace

GlslProfile native_profile() { return g_profile; }
// Changes only what later native_profile() calls return; a program already compiled keeps its
// dialect, so choose the profile before building any shader.
void set_profile(GlslProfile p) { g_profile = p; }

// GLSL allows nothing but blank space and comments before #version, so the header has to go ahead
// of the body. ES gives fragment shaders no default precision for float or for sampler2DShadow;
// without these lines the mesh fragment body would not compile there.
std::string with_version(const char* body, GlslProfile profile) {
    if (profile == GlslProfile::Es300)
        return std::string("#version 300 es\n"
                           "precision highp float;\n"
                           "precision highp int;\n"
                           "precision highp sampler2D;\n"
                           "precision highp sampler2DShadow;\n") +
               body;
    return std::string("#version 330 core\n") + body;
}

namespace shaders {

// Per instance: the model matrix in four columns and a tint. Normals go through the model's
// upper 3x3; shapes are scaled nearly uniformly, and flat faces stay flat under any scale.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
layout(location = 7) in vec4 i_tint;
uniform mat4 u_view_proj;
uniform mat4 u_light_view_proj;
out vec3 v_world;
out vec3 v_normal;
out vec4 v_color;
out vec4 v_light;
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    vec4 world = model * vec4(a_position, 1.0);
    v_world = world.xyz;
    v_normal = mat3(model) * a_normal;
    v_color = a_color * i_tint;
    v_light = u_light_view_proj * world;
    gl_Position = u_view_proj * world;
}
)";

// Shadow visibility averages nine depth comparisons around the point; anything outside the map
// counts as lit. The bias grows from 0.0006 facing the sun to nearly 0.0031 at grazing angles,
// against self-shadowing. The fade spans the outer twelfth of the map: at p.x = 0.05 it is 0.6, so
// a fully shadowed point still gets 0.4 of the sun. Point lights fall off squared: half way to the
// range leaves a quarter. u_point_count must stay within 8, the size of both arrays, and u_sun_dir
// must have unit length.
const char* const kMeshFragment = R"(
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
in vec4 v_light;
uniform vec3 u_sun_dir;        // toward the sun
uniform vec3 u_sun_color;
uniform vec3 u_ambient_sky;
uniform vec3 u_ambient_ground;
uniform vec3 u_camera_pos;
uniform vec3 u_fog_color;
uniform vec3 u_fog;            // start, end, on
uniform sampler2DShadow u_shadow;
uniform float u_shadow_on;
uniform vec2 u_shadow_texel;
uniform int u_point_count;
uniform vec4 u_point_pos[8];   // xyz position, w range
uniform vec3 u_point_color[8];
out vec4 o_color;

float sun_visibility(float ndl) {
    vec3 p = v_light.xyz / v_light.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float bias = 0.0006 + 0.0025 * (1.0 - ndl);
    float s = 0.0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            s += texture(u_shadow, vec3(p.xy + vec2(float(x), float(y)) * u_shadow_texel, p.z - bias));
    // Fade shadows out toward the edge of the map so its border never shows.
    vec2 edge = min(p.xy, 1.0 - p.xy);
    float fade = clamp(min(edge.x, edge.y) * 12.0, 0.0, 1.0);
    return mix(1.0, s / 9.0, fade);
}

void main() {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    float ndl = max(dot(n, u_sun_dir), 0.0);
    float vis = (u_shadow_on > 0.5 && ndl > 0.0) ? sun_visibility(ndl) : 1.0;
    vec3 light = mix(u_ambient_ground, u_ambient_sky, n.y * 0.5 + 0.5) + u_sun_color * ndl * vis;
    for (int i = 0; i < u_point_count; ++i) {
        vec3 d = u_point_pos[i].xyz - v_world;
        float dist = max(length(d), 0.0001);
        float att = clamp(1.0 - dist / u_point_pos[i].w, 0.0, 1.0);
        light += u_point_color[i] * att * att * (0.35 + 0.65 * max(dot(n, d / dist), 0.0));
    }
    vec3 c = v_color.rgb * light;
    float dist = length(v_world - u_camera_pos);
    float f = u_fog.z > 0.5 ? clamp((dist - u_fog.x) / max(u_fog.y - u_fog.x, 0.001), 0.0, 1.0) : 0.0;
    o_color = vec4(mix(c, u_fog_color, f), v_color.a);
}
)";

// Uses the same locations for position and model columns as the mesh shader, so one vertex layout
// can feed both. For a shadow map, u_view_proj must be the matrix the mesh shader gets as
// u_light_view_proj.
const char* const kDepthVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
uniform mat4 u_view_proj;
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    gl_Position = u_view_proj * model * vec4(a_position, 1.0);
}
)";

// The rasteriser writes the depth; the constant colour carries no information.
const char* const kDepthFragment = R"(
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// One triangle that covers the screen; the fragment works out its view ray.
const char* const kSkyVertex = R"(
out vec2 v_ndc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_ndc = p * 2.0 - 1.0;
    gl_Position = vec4(v_ndc, 0.0, 1.0);
}
)";

// Unprojects the pixel on the far plane and subtracts the camera position to get the view ray, so
// the matrix must be the inverse of the one the scene is drawn with. The ground colour is complete
// at y = -0.2. The sun's disc is solid within about 2 degrees of its centre and gone by about 3,
// with a wide faint glow around it. Stars are hashed from the ray's direction, so they stay put as
// the camera turns; they reach full strength at y = 1/3.
const char* const kSkyFragment = R"(
in vec2 v_ndc;
uniform mat4 u_inv_view_proj;
uniform vec3 u_camera_pos;
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform vec3 u_ground;
uniform vec3 u_sun_disc;
uniform vec3 u_sun_dir;
uniform float u_stars;
out vec4 o_color;
void main() {
    vec4 far_point = u_inv_view_proj * vec4(v_ndc, 1.0, 1.0);
    vec3 dir = normalize(far_point.xyz / far_point.w - u_camera_pos);
    float y = dir.y;
    vec3 c = y > 0.0 ? mix(u_horizon, u_zenith, pow(y, 0.55))
                     : mix(u_horizon, u_ground, clamp(-y * 5.0, 0.0, 1.0));
    float sd = max(dot(dir, u_sun_dir), 0.0);
    c += u_sun_disc * (smoothstep(0.9986, 0.9993, sd) + 0.12 * pow(sd, 48.0));
    if (u_stars > 0.0 && y > 0.0) {
        vec3 cell = floor(dir * 380.0);
        float h = fract(sin(dot(cell, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
        c += u_stars * step(0.9978, h) * vec3(0.85) * min(y * 3.0, 1.0);
    }
    o_color = vec4(c, 1.0);
}
)";

// Screen-space interface: positions in pixels from the bottom left. A vertex either takes the
// texture as colour (sprites; the font atlas's solid block for flat rectangles) or reads it as
// a distance to a glyph's outline, which keeps text sharp at any size.
const char* const kUiVertex = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_sdf;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out float v_sdf;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_sdf = a_sdf;
    gl_Position = vec4(a_position / u_screen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// kEdge must equal the atlas value on a glyph's outline: alpha 180 gives half coverage. The blend
// width follows how fast alpha changes per screen pixel, and its floor of 0.004 keeps the two
// smoothstep edges apart, since equal edges are undefined.
const char* const kUiFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_sdf;
uniform sampler2D u_texture;
out vec4 o_color;
const float kEdge = 180.0 / 255.0;
void main() {
    vec4 t = texture(u_texture, v_uv);
    if (v_sdf > 0.5) {
        float w = max(fwidth(t.a) * 0.75, 0.004);
        o_color = vec4(v_color.rgb, v_color.a * smoothstep(kEdge - w, kEdge + w, t.a));
    } else {
        o_color = v_color * t;
    }
}
)";

}  // namespace shaders
}  // namespace quellmir::app::render
