/*
 * Draws a scene frame by frame, and single item models as icons, with instanced meshes. render()
 * takes the camera, picks the lights, culls the mesh renderers into per-mesh groups, packs these
 * into one instance buffer, then draws shadows, sky, opaque meshes and transparent meshes in that
 * order. render_icon() shares the mesh program, the mesh cache and the instance buffer, but frames
 * and lights the item by itself. init() must succeed before either is called, as it creates the
 * programs and the buffer that each mesh's vertex array points into.
 */
#include "app/render/renderer.h"

// [SECTION] index: gathering, GPU meshes, shadow pass, sky, main pass

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/render/gl.h"
#include "app/render/gl_program.h"
#include "app/render/shaders.h"
#include "app/render/sky.h"
#include "platform/log/log.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

namespace quellmir::app::render {
namespace {

using platform::render::MeshPtr;
using platform::render::MeshRenderer;
using platform::render::RenderList;
using platform::render::SharedMesh;
using platform::render::Vertex;
using platform::scene::Camera;
using platform::scene::Light;
using platform::scene::Runtime;

constexpr int kShadowSize = 2048;
constexpr float kShadowHalfExtent = 55.0f;  // metres of world the shadow map covers about the view
// Reach along the sun's direction to each side of the focus point, so the box is 400 deep in all.
constexpr float kShadowDepth = 200.0f;
// Sizes the arrays that render() fills, and caps how many lights it gathers for them.
constexpr int kMaxPointLights = 8;
constexpr uint64_t kLightRescanFrames = 30;

// The model matrix feeds attributes 3 to 6, one column each, and the tint feeds attribute 7. That
// is 64 + 16 = 80 bytes, with no padding.
struct Instance {
    Mat4 model;
    Vec4 tint;
};
static_assert(sizeof(Instance) == 80, "instance layout is read by the vertex shader");

// Holds plain GL names and has no destructor, so copying it into the map is harmless.
// sweep_meshes() and ~Impl() delete the GL objects. The weak owner tells when the mesh is gone
// without keeping it alive.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei index_count = 0;
    std::weak_ptr<const SharedMesh> owner;
    uint64_t last_used = 0;
};

// Instances of one mesh in one pass, as an offset into that frame's instance buffer.
struct Batch {
    const GpuMesh* gpu = nullptr;
    size_t first = 0, count = 0;
};

// A point p is on the inner side when dot(n, p) + d is at least 0.
struct Plane {
    Vec3 n;
    float d;
};

// Reads the six clip planes straight out of the matrix. A point is inside when -w <= x <= w, and
// likewise for y and z, so the fourth row plus or minus another row gives each plane in world
// space. The depth pair relies on a -1 to 1 clip range, which the _NO projections provide.
std::array<Plane, 6> frustum_planes(const Mat4& m) {
    auto row = [&](int i) { return Vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Vec4 raw[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    std::array<Plane, 6> out{};
    for (int i = 0; i < 6; ++i) {
        // Unit normals make the plane result a true distance, which sphere_visible() compares with
        // a radius.
        float len = glm::length(Vec3(raw[i]));
        out[i] = {Vec3(raw[i]) / len, raw[i].w / len};
    }
    return out;
}

// Rejects a sphere only when it lies wholly behind one plane. One just outside a corner of the
// view can still pass, which costs a draw but never drops something visible.
bool sphere_visible(const std::array<Plane, 6>& planes, Vec3 c, float r) {
    for (const Plane& p : planes)
        if (glm::dot(p.n, c) + p.d < -r) return false;
    return true;
}

// The longest of the three axis columns. Squared lengths are compared first, so one square root is
// enough.
float max_scale(const Mat4& m) {
    return std::sqrt(std::max({glm::dot(Vec3(m[0]), Vec3(m[0])), glm::dot(Vec3(m[1]), Vec3(m[1])),
                               glm::dot(Vec3(m[2]), Vec3(m[2]))}));
}

void set_vec3(GLint loc, Vec3 v) { glUniform3f(loc, v.x, v.y, v.z); }
void set_mat4(GLint loc, const Mat4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, &m[0][0]); }

}  // namespace

struct Renderer::Impl {
    GlProgram mesh_prog, depth_prog, sky_prog;
    GLuint empty_vao = 0;
    GLuint instance_vbo = 0;
    size_t instance_capacity = 0;
    GLuint shadow_fbo = 0, shadow_tex = 0;
    bool shadows_ok = false;

    std::unordered_map<uint64_t, GpuMesh> meshes;
    uint64_t frame = 0;

    // Gathered each frame.
    struct Group {
        // Null means no renderer used this mesh in the current frame.
        const GpuMesh* gpu = nullptr;
        std::vector<Instance> main, transparent, shadow;
    };
    // Entries stay from frame to frame so that their vectors keep their memory; render() empties
    // them before gathering.
    std::unordered_map<uint64_t, Group> groups;
    std::vector<Instance> upload;
    std::vector<Batch> main_batches, transparent_batches, shadow_batches;

    // Lights are few and rarely change: rescan the scene for them now and then, not each frame.
    std::vector<platform::scene::Ref<Light>> lights;
    uint64_t lights_scanned_frame = 0;
    const Runtime* lights_runtime = nullptr;

    ~Impl();
    const GpuMesh* gpu_mesh(const MeshPtr& m);
    void sweep_meshes();
    void scan_lights(Runtime& rt);
    void draw_batches(const std::vector<Batch>& batches, bool with_tint, FrameStats& stats);
};

// Deletes GL objects, so the GL context must still be current when the renderer goes away.
Renderer::Impl::~Impl() {
    for (auto& [id, g] : meshes) {
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(1, &g.vbo);
        glDeleteBuffers(1, &g.ibo);
    }
    if (instance_vbo) glDeleteBuffers(1, &instance_vbo);
    if (empty_vao) glDeleteVertexArrays(1, &empty_vao);
    if (shadow_fbo) glDeleteFramebuffers(1, &shadow_fbo);
    if (shadow_tex) glDeleteTextures(1, &shadow_tex);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] GPU meshes

const GpuMesh* Renderer::Impl::gpu_mesh(const MeshPtr& m) {
    // The mesh id is the key, and vertices are uploaded only when an id is first met. Changed
    // geometry therefore needs a new id to be seen.
    auto it = meshes.find(m->id);
    if (it != meshes.end()) {
        it->second.last_used = frame;
        return &it->second;
    }
    GpuMesh g;
    g.owner = m;
    g.last_used = frame;
    g.index_count = static_cast<GLsizei>(m->mesh.indices.size());
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    // The vertex array records the attribute set-up and the index buffer binding that follow, so
    // draw_batches() has only to bind it and move the instance pointers.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m->mesh.vertices.size() * sizeof(Vertex)),
                 m->mesh.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    // Four colour bytes, scaled by GL so that 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m->mesh.indices.size() * sizeof(uint32_t)),
                 m->mesh.indices.data(), GL_STATIC_DRAW);
    // Every instance attribute points into the instance buffer from the start: the shadow
    // pass sets no tint, and WebGL refuses a draw with an enabled attribute that has no buffer.
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbo);
    for (GLuint loc = 3; loc <= 7; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>((loc - 3) * sizeof(Vec4)));
        // The attribute advances once per instance, not once per vertex.
        glVertexAttribDivisor(loc, 1);
    }
    glBindVertexArray(0);
    // Callers keep this pointer in groups and batches. Later inserts do not move the elements of
    // an unordered_map, so it stays valid until the entry is erased.
    return &meshes.emplace(m->id, g).first->second;
}

// Meshes nobody holds any more (a scene's terrain after the scene changed) leave the GPU.
void Renderer::Impl::sweep_meshes() {
    for (auto it = meshes.begin(); it != meshes.end();) {
        // Both conditions must hold. At the sweep of frame 600, an ownerless mesh last used in
        // frame 470 goes (130 > 120), while one last used in frame 500 stays for a later sweep.
        if (it->second.owner.expired() && frame - it->second.last_used > 120) {
            glDeleteVertexArrays(1, &it->second.vao);
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteBuffers(1, &it->second.ibo);
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::Impl::scan_lights(Runtime& rt) {
    // A new light can take up to 30 frames to be noticed. A light that has gone, or a different
    // runtime, forces a rescan at once.
    bool stale = lights_runtime != &rt || frame - lights_scanned_frame >= kLightRescanFrames;
    for (auto& l : lights)
        if (!l) stale = true;
    if (!stale) return;
    lights.clear();
    for (Light* l : rt.find_components<Light>()) lights.emplace_back(l);
    lights_scanned_frame = frame;
    lights_runtime = &rt;
}

// The caller must have bound the program and filled the instance buffer. A batch's start is given
// by shifting the attribute pointers, since ES 3 has no draw call with a base instance: first = 10
// puts the matrix at byte 800 and the tint at 864.
void Renderer::Impl::draw_batches(const std::vector<Batch>& batches, bool with_tint, FrameStats& stats) {
    for (const Batch& b : batches) {
        glBindVertexArray(b.gpu->vao);
        glBindBuffer(GL_ARRAY_BUFFER, instance_vbo);
        size_t base = b.first * sizeof(Instance);
        for (GLuint c = 0; c < 4; ++c)
            glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + c * sizeof(Vec4)));
        // Without this, attribute 7 keeps the pointer from an earlier draw or from gpu_mesh(),
        // which is fine for a pass that does not use the tint.
        if (with_tint)
            glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + offsetof(Instance, tint)));
        glDrawElementsInstanced(GL_TRIANGLES, b.gpu->index_count, GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(b.count));
        ++stats.draw_calls;
        stats.instances += static_cast<uint32_t>(b.count);
        stats.triangles += static_cast<uint32_t>(b.count) * static_cast<uint32_t>(b.gpu->index_count / 3);
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Set-up

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
// Defined here because Impl is complete only in this file, and unique_ptr needs the full type to
// delete it.
Renderer::~Renderer() = default;

// Needs a current GL context. A program that fails to build ends the set-up with false, but an
// unusable shadow map only turns shadows off.
bool Renderer::init(std::string& error) {
    Impl& s = *impl_;
    if (!s.mesh_prog.build("mesh", shaders::kMeshVertex, shaders::kMeshFragment, error)) return false;
    if (!s.depth_prog.build("depth", shaders::kDepthVertex, shaders::kDepthFragment, error)) return false;
    if (!s.sky_prog.build("sky", shaders::kSkyVertex, shaders::kSkyFragment, error)) return false;
    // The sky is drawn without vertex data, yet a core profile still wants a vertex array bound.
    glGenVertexArrays(1, &s.empty_vao);
    // Must exist before the first gpu_mesh() call, which records it in the mesh's vertex array.
    glGenBuffers(1, &s.instance_vbo);

    glGenTextures(1, &s.shadow_tex);
    glBindTexture(GL_TEXTURE_2D, s.shadow_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Lookups return the result of a depth comparison instead of the depth, and linear filtering
    // can then soften the shadow's edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &s.shadow_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s.shadow_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s.shadow_tex, 0);
    // The framebuffer has depth alone, so colour drawing and reading are switched off for it.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    s.shadows_ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s.shadows_ok) platform::log::error("render: no shadow map on this GL; drawing without shadows");
    return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] One frame

void Renderer::render(Runtime& rt, int w, int h) {
    Impl& s = *impl_;
    stats_ = {};
    // Counted before anything else, so that meshes touched in this frame are stamped with its
    // number.
    ++s.frame;
    auto prepare_start = std::chrono::steady_clock::now();
    platform::scene::Runtime::Scope scope(rt);

    Camera* cam = Camera::main(rt);
    has_camera_ = cam != nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // Without a camera the screen is cleared to a dark colour and the stored view matrix and
    // camera position keep their last values.
    if (!cam) {
        glClearColor(0.02f, 0.02f, 0.03f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }

    // Camera. Our axes are left-handed (+X right, +Y up, +Z forward), so the LH forms apply.
    const platform::scene::Object& co = cam->object();
    Vec3 cam_pos = co.position();
    Quat cam_rot = co.rotation();
    Mat4 view = glm::lookAtLH(cam_pos, cam_pos + quellmir::forward(cam_rot), quellmir::up(cam_rot));
    // A window of zero height would otherwise divide by zero.
    float aspect = static_cast<float>(w) / static_cast<float>(std::max(h, 1));
    Mat4 proj = glm::perspectiveLH_NO(cam->field_of_view_deg * kDeg2Rad, aspect, cam->near_clip, cam->far_clip);
    Mat4 view_proj = proj * view;
    view_proj_ = view_proj;
    camera_pos_ = cam_pos;
    auto planes = frustum_planes(view_proj);

    // Sun: the first live directional light; its forward is the way its light travels.
    s.scan_lights(rt);
    Light* sun = nullptr;
    std::vector<Light*> points;
    for (auto& ref : s.lights) {
        Light* l = ref.get();
        if (!l || !l->is_live()) continue;
        if (l->kind == Light::Kind::Directional) {
            // Further directional lights are ignored.
            if (!sun) sun = l;
        } else if (points.size() < kMaxPointLights && l->intensity > 0) {
            // The eight places go to the first lights found in scan order. Unlit ones and those
            // whose range does not reach the view are skipped without using a place.
            Vec3 p = l->object().position();
            if (sphere_visible(planes, p, l->range)) points.push_back(l);
        }
    }
    // With no sun a fixed direction stands in, so the sky and mesh uniforms still get a unit
    // vector. Its intensity is 0, which also rules out shadows.
    Vec3 to_sun = sun ? -sun->object().forward() : glm::normalize(Vec3(0.3f, 0.8f, -0.5f));
    float sun_intensity = sun ? sun->intensity : 0.0f;
    Vec3 sun_color = sun ? sun->color : Vec3(1);

    const auto& settings = rt.render_settings();
    SkyLook sky = sky_look(settings.sky_float("_AtmosphereThickness"), sun_intensity, sun_color);
    SceneLight light = scene_light(sun_intensity, sun_color, settings.ambient_intensity, sky);

    // Shadow frame: an orthographic box about the part of the world in front of the camera,
    // snapped to whole texels so shadows do not crawl as the camera moves.
    bool shadows = s.shadows_ok && sun_intensity > 0.01f && to_sun.y > 0.02f;
    // When the sun is within about 18 degrees of vertical, Y is nearly parallel to the view
    // direction and would give an unstable basis, so Z takes over.
    Vec3 up_hint = std::abs(to_sun.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    // Placed at the origin, so this matrix depends on the sun's direction alone. Camera movement
    // enters only through fl, which is what makes the snapping below work.
    Mat4 light_view = glm::lookAtLH(Vec3(0), -to_sun, up_hint);
    // 33 metres ahead of the camera, so most of the 110 metre square lies where the view looks.
    Vec3 focus = cam_pos + quellmir::forward(cam_rot) * (kShadowHalfExtent * 0.6f);
    Vec3 fl = Vec3(light_view * Vec4(focus, 1));
    // 110 / 2048 is about 0.054 metres. An fl.x of 10.0 is 186.18 texels, which floors to 186 and
    // becomes about 9.99.
    float texel = 2 * kShadowHalfExtent / kShadowSize;
    fl.x = std::floor(fl.x / texel) * texel;
    fl.y = std::floor(fl.y / texel) * texel;
    Mat4 light_proj = glm::orthoLH_NO(fl.x - kShadowHalfExtent, fl.x + kShadowHalfExtent, fl.y - kShadowHalfExtent,
                                      fl.y + kShadowHalfExtent, fl.z - kShadowDepth, fl.z + kShadowDepth);
    Mat4 light_view_proj = light_proj * light_view;

    // Gather the instances of every live mesh renderer, grouped by mesh.
    for (auto& [id, g] : s.groups) {
        g.main.clear();
        g.transparent.clear();
        g.shadow.clear();
        // The sweep may have freed the mesh since the last frame, so the old pointer must not be
        // kept.
        g.gpu = nullptr;
    }
    if (auto* list = rt.find_service<RenderList>()) {
        for (MeshRenderer* r : list->items()) {
            const MeshPtr& m = r->resolved();
            if (!m || m->mesh.indices.empty()) continue;
            Mat4 model = r->object().local_to_world();
            Vec3 center = Vec3(model * Vec4(m->mesh.bounds_center(), 1));
            // Scaling by the largest axis keeps the sphere around the mesh: radius 2 under a scale
            // of (1, 3, 1) becomes 6.
            float radius = m->mesh.bounding_radius() * max_scale(model);
            Impl::Group& g = s.groups[m->id];
            // This comes before the visibility test, so a mesh that is out of view is uploaded too
            // and counts as used.
            if (!g.gpu) g.gpu = s.gpu_mesh(m);
            Instance inst{model, r->tint};
            if (sphere_visible(planes, center, radius)) (r->tint.w < 0.999f ? g.transparent : g.main).push_back(inst);
            // Tested apart from the camera's view, since something off screen can throw its shadow
            // into it. Transparent instances cast none.
            if (shadows && r->cast_shadows && r->tint.w >= 0.999f) {
                Vec3 lc = Vec3(light_view * Vec4(center, 1));
                // Only the sideways distance is checked, widened by the radius so that a caster
                // straddling the edge is kept.
                if (std::abs(lc.x - fl.x) <= kShadowHalfExtent + radius &&
                    std::abs(lc.y - fl.y) <= kShadowHalfExtent + radius)
                    g.shadow.push_back(inst);
            }
        }
    }
    s.upload.clear();
    s.main_batches.clear();
    s.transparent_batches.clear();
    s.shadow_batches.clear();
    for (auto& entry : s.groups) {
        Impl::Group& g = entry.second;
        if (!g.gpu) continue;
        // Appends one run of instances and notes where it starts. With 3 opaque and 2 shadow
        // instances the first mesh gets the runs (0, 3) and (3, 2), and the next mesh starts at 5.
        // An empty list yields no batch.
        auto add = [&](std::vector<Instance>& v, std::vector<Batch>& out) {
            if (v.empty()) return;
            out.push_back({g.gpu, s.upload.size(), v.size()});
            s.upload.insert(s.upload.end(), v.begin(), v.end());
        };
        add(g.main, s.main_batches);
        add(g.transparent, s.transparent_batches);
        add(g.shadow, s.shadow_batches);
    }
    stats_.prepare_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - prepare_start).count();
    glBindBuffer(GL_ARRAY_BUFFER, s.instance_vbo);
    size_t bytes = s.upload.size() * sizeof(Instance);
    // Grows at least twofold, so a slowly filling scene does not resize each frame: with room for
    // 100 instances, needing 101 makes room for 200.
    if (bytes > s.instance_capacity) s.instance_capacity = std::max(bytes, s.instance_capacity * 2);
    // Fresh storage each frame (orphaning) so the upload never waits on draws still reading it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.instance_capacity), nullptr, GL_STREAM_DRAW);
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), s.upload.data());

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Triangles facing the viewer come out clockwise on screen in a left-handed world.
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);

    // [SECTION] Shadow pass
    if (shadows) {
        glBindFramebuffer(GL_FRAMEBUFFER, s.shadow_fbo);
        glViewport(0, 0, kShadowSize, kShadowSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depth a little away from the light, so that lit surfaces do not shadow
        // themselves through rounding.
        glPolygonOffset(1.5f, 3.0f);
        // Both faces: thin parts (leaves, plates) must shadow whichever way they face the sun.
        glDisable(GL_CULL_FACE);
        s.depth_prog.use();
        set_mat4(s.depth_prog.uniform("u_view_proj"), light_view_proj);
        s.draw_batches(s.shadow_batches, false, stats_);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_CULL_FACE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
    }

    // [SECTION] Sky
    glClear(GL_DEPTH_BUFFER_BIT);
    // The sky ignores depth and leaves the freshly cleared depth buffer as it is, so the meshes
    // drawn later can cover it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    s.sky_prog.use();
    set_mat4(s.sky_prog.uniform("u_inv_view_proj"), glm::inverse(view_proj));
    set_vec3(s.sky_prog.uniform("u_camera_pos"), cam_pos);
    set_vec3(s.sky_prog.uniform("u_zenith"), sky.zenith);
    set_vec3(s.sky_prog.uniform("u_horizon"), sky.horizon);
    set_vec3(s.sky_prog.uniform("u_ground"), sky.ground);
    set_vec3(s.sky_prog.uniform("u_sun_disc"), sky.sun_disc);
    set_vec3(s.sky_prog.uniform("u_sun_dir"), to_sun);
    glUniform1f(s.sky_prog.uniform("u_stars"), sky.stars);
    glBindVertexArray(s.empty_vao);
    // No attributes are enabled in this vertex array, so the vertex shader has to place the three
    // corners by itself.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.draw_calls;
    // Must be on again before the main pass, and a depth clear obeys this mask as well.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);

    // [SECTION] Main pass
    GlProgram& mp = s.mesh_prog;
    mp.use();
    set_mat4(mp.uniform("u_view_proj"), view_proj);
    set_mat4(mp.uniform("u_light_view_proj"), light_view_proj);
    set_vec3(mp.uniform("u_sun_dir"), to_sun);
    set_vec3(mp.uniform("u_sun_color"), light.sun_color);
    set_vec3(mp.uniform("u_ambient_sky"), light.ambient_sky);
    set_vec3(mp.uniform("u_ambient_ground"), light.ambient_ground);
    set_vec3(mp.uniform("u_camera_pos"), cam_pos);
    // Fog takes the horizon's colour, so distant meshes fade into the sky behind them.
    set_vec3(mp.uniform("u_fog_color"), sky.horizon);
    glUniform3f(mp.uniform("u_fog"), settings.fog_start, settings.fog_end, settings.fog ? 1.0f : 0.0f);
    glUniform1f(mp.uniform("u_shadow_on"), shadows ? 1.0f : 0.0f);
    glUniform2f(mp.uniform("u_shadow_texel"), 1.0f / kShadowSize, 1.0f / kShadowSize);
    glActiveTexture(GL_TEXTURE0);
    // Bound even when shadows are off; u_shadow_on tells the shader which case it is.
    glBindTexture(GL_TEXTURE_2D, s.shadow_tex);
    glUniform1i(mp.uniform("u_shadow"), 0);
    Vec4 ppos[kMaxPointLights];
    Vec3 pcol[kMaxPointLights];
    for (size_t i = 0; i < points.size(); ++i) {
        // The range travels in w and is kept above zero.
        ppos[i] = Vec4(points[i]->object().position(), std::max(points[i]->range, 0.01f));
        pcol[i] = points[i]->color * points[i]->intensity;
    }
    glUniform1i(mp.uniform("u_point_count"), static_cast<GLint>(points.size()));
    // With no lights the arrays are unset, and the count of 0 is all that is sent.
    if (!points.empty()) {
        glUniform4fv(mp.uniform("u_point_pos[0]"), static_cast<GLsizei>(points.size()), &ppos[0].x);
        glUniform3fv(mp.uniform("u_point_color[0]"), static_cast<GLsizei>(points.size()), &pcol[0].x);
    }
    s.draw_batches(s.main_batches, true, stats_);

    if (!s.transparent_batches.empty()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Transparent surfaces are still hidden by opaque ones in front, but do not block each
        // other through the depth buffer.
        glDepthMask(GL_FALSE);
        s.draw_batches(s.transparent_batches, true, stats_);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    // Keeps later index buffer bindings from changing the last mesh's vertex array.
    glBindVertexArray(0);

    // Runs after the draws because the batches point into the mesh map. A frame without a camera
    // returns before reaching it.
    if (s.frame % 600 == 0) s.sweep_meshes();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Icons

void Renderer::render_icon(const platform::scene::Object& root, int x, int y, int size) {
    // Draws into the framebuffer the caller has bound, which needs a depth buffer, and leaves the
    // viewport set to the tile.
    Impl& s = *impl_;
    struct Item {
        const GpuMesh* gpu;
        Instance inst;
    };
    std::vector<Item> items;
    // Place the tree as if its root stood at the origin unrotated, whatever its own pose.
    Mat4 to_root = glm::inverse(root.local_to_world());
    // Starts inside out, so the first corner sets both bounds.
    Vec3 lo(1e9f), hi(-1e9f);
    for (MeshRenderer* r : root.get_all_in_children<MeshRenderer>(true)) {
        if (!r->enabled()) continue;
        const MeshPtr& m = r->resolved();
        if (!m || m->mesh.indices.empty()) continue;
        Mat4 model = to_root * r->object().local_to_world();
        // The three bits of k choose min or max per axis: k = 5 is max x, min y, max z. All eight
        // corners are needed because rotation can make any of them the outermost.
        for (int k = 0; k < 8; ++k) {
            Vec3 c{k & 1 ? m->mesh.bounds_max.x : m->mesh.bounds_min.x, k & 2 ? m->mesh.bounds_max.y : m->mesh.bounds_min.y,
                   k & 4 ? m->mesh.bounds_max.z : m->mesh.bounds_min.z};
            Vec3 w = Vec3(model * Vec4(c, 1));
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
        // Alpha is forced to 1, so even a see-through item gets a solid icon.
        items.push_back({s.gpu_mesh(m), {model, Vec4(Vec3(r->tint), 1)}});
    }
    // Returns before the clear, so the tile is left untouched.
    if (items.empty()) return;
    Vec3 center = 0.5f * (lo + hi);
    // Half the box's diagonal, so the item fits from any angle. A 2 by 2 by 1 box gives 1.5: the
    // eye is 6 away, the item lies between 4.5 and 7.5, and the clip range is 1.5 to 12.
    float radius = std::max(0.5f * glm::length(hi - lo), 0.01f);
    Vec3 dir = glm::normalize(Vec3(0.55f, 0.45f, -0.7f));  // from the item toward the viewer
    Mat4 view = glm::lookAtLH(center + dir * radius * 4.0f, center, Vec3(0, 1, 0));
    Mat4 proj = glm::orthoLH_NO(-radius, radius, -radius, radius, radius, radius * 8.0f);  // scaled: tiny items too

    glViewport(x, y, size, size);
    // glClear ignores the viewport; without the scissor it would wipe the tiles already drawn.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, size, size);
    // Zero alpha leaves the background around the item transparent.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // Thin parts show both faces in an icon: there is no shadow pass to keep culling for.
    glDisable(GL_CULL_FACE);

    GlProgram& mp = s.mesh_prog;
    mp.use();
    set_mat4(mp.uniform("u_view_proj"), proj * view);
    set_mat4(mp.uniform("u_light_view_proj"), Mat4(1.0f));
    set_vec3(mp.uniform("u_sun_dir"), glm::normalize(Vec3(0.3f, 0.9f, -0.5f)));
    set_vec3(mp.uniform("u_sun_color"), Vec3(0.75f));
    set_vec3(mp.uniform("u_ambient_sky"), Vec3(0.5f, 0.52f, 0.56f));
    set_vec3(mp.uniform("u_ambient_ground"), Vec3(0.3f, 0.28f, 0.26f));
    set_vec3(mp.uniform("u_camera_pos"), center + dir * radius * 4.0f);
    // The last value switches fog off, as it does in render().
    glUniform3f(mp.uniform("u_fog"), 0, 1, 0);
    glUniform1f(mp.uniform("u_shadow_on"), 0);
    glUniform1i(mp.uniform("u_point_count"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.shadow_tex);
    glUniform1i(mp.uniform("u_shadow"), 0);

    std::vector<Instance> upload;
    for (auto& it : items) upload.push_back(it.inst);
    glBindBuffer(GL_ARRAY_BUFFER, s.instance_vbo);
    size_t bytes = upload.size() * sizeof(Instance);
    if (bytes > s.instance_capacity) s.instance_capacity = std::max(bytes, s.instance_capacity * 2);
    // Replaces whatever the shared instance buffer held. render() fills it again each frame, so
    // this must not run between that upload and its draws.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.instance_capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), upload.data());
    std::vector<Batch> batches;
    // One batch per item, with i as its place in the upload; equal meshes are not merged here.
    for (size_t i = 0; i < items.size(); ++i) batches.push_back({items[i].gpu, i, 1});
    // Kept apart so that icons do not count in the frame's statistics.
    FrameStats ignored;
    s.draw_batches(batches, true, ignored);
    glBindVertexArray(0);
    glEnable(GL_CULL_FACE);
}

}  // namespace quellmir::app::render
