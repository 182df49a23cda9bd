/*
 * Builds flat-shaded triangle meshes out of plain maths. The shape functions compute corner points
 * and pass them to add_triangle and add_quad, which derive one normal per face and append vertices
 * and indices; merge places whole meshes through append. Those two adders leave the bounds alone,
 * so code that calls them directly must finish with compute_bounds, as the shapes here do, while
 * append and jitter refresh the bounds themselves. Terrain takes the same path, from a height grid
 * to coloured triangles.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace quellmir::platform::render {
namespace {

constexpr float kTau = 6.28318530717958647692f;

// Clamps before scaling, so a channel above 1 saturates instead of wrapping, and rounds to
// nearest: 0.5 becomes 127.5, stored as 128.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Angle 0 points along +Z and a quarter turn along +X, so growing angles run counter-clockwise
// seen from above. The winding of the frustum and sphere faces relies on that direction.
Vec3 ring_point(float radius, float angle, float y) { return {radius * std::sin(angle), y, radius * std::cos(angle)}; }

// Shapes ask for segment counts that the caller may get from data; a polygon needs three.
int clamp_segments(int s) { return std::clamp(s, 3, 256); }

}  // namespace

// Opaque red (1, 0, 0, 1) packs to 0xff0000ff: red in the low byte, alpha in the high one.
uint32_t pack_rgba(Vec4 c) {
    return uint32_t(to_byte(c.x)) | uint32_t(to_byte(c.y)) << 8 | uint32_t(to_byte(c.z)) << 16 |
           uint32_t(to_byte(c.w)) << 24;
}

Vec4 unpack_rgba(uint32_t c) {
    return Vec4(float(c & 0xff), float(c >> 8 & 0xff), float(c >> 16 & 0xff), float(c >> 24 & 0xff)) / 255.0f;
}

// Rescans every vertex. An empty mesh gets a zero box at the origin instead of the inverted start
// values.
void Mesh::compute_bounds() {
    if (vertices.empty()) {
        bounds_min = bounds_max = Vec3(0);
        return;
    }
    // Both corners start at the opposite extreme so the first vertex replaces them. The upper one
    // starts at minus max(), because min() of a float is the smallest positive normal value and
    // would hide negative coordinates.
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const Vertex& v : vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
    }
    bounds_min = lo;
    bounds_max = hi;
}

// The cross product gives the facing from the corner order, so swapping two corners flips the
// normal. A triangle with almost no area has no usable direction and gets +Y, which avoids a
// division by zero.
void Mesh::add_triangle(Vec3 a, Vec3 b, Vec3 c, Vec4 color) {
    Vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    n = len > 1e-12f ? n / len : Vec3(0, 1, 0);
    uint32_t col = pack_rgba(color);
    auto base = static_cast<uint32_t>(vertices.size());
    vertices.push_back({a, n, col});
    vertices.push_back({b, n, col});
    vertices.push_back({c, n, col});
    indices.insert(indices.end(), {base, base + 1, base + 2});
}

// Uses four vertices and six indices, split along the a-c diagonal, so c must be the corner
// opposite a. The two halves share one normal and colour.
void Mesh::add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec4 color) {
    // The normal of a slightly bent quad is the mean of its two halves' normals.
    Vec3 n = glm::cross(b - a, c - a) + glm::cross(c - a, d - a);
    float len = glm::length(n);
    n = len > 1e-12f ? n / len : Vec3(0, 1, 0);
    uint32_t col = pack_rgba(color);
    auto base = static_cast<uint32_t>(vertices.size());
    vertices.push_back({a, n, col});
    vertices.push_back({b, n, col});
    vertices.push_back({c, n, col});
    vertices.push_back({d, n, col});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Mesh::append(const Mesh& other, const Mat4& transform) {
    // Under a stretch of (2, 1, 1) a plain transform would tilt normals off their surface; the
    // inverse transpose halves their x instead. The result is no longer of unit length, hence the
    // normalising below.
    glm::mat3 normal_m = glm::transpose(glm::inverse(glm::mat3(transform)));
    // A mirroring transform turns the winding inside out; swap two corners to keep it outward.
    bool mirrored = glm::determinant(glm::mat3(transform)) < 0;
    // Taken before any vertex is added: appending to a mesh of 24 vertices turns the other mesh's
    // index 3 into 27.
    auto base = static_cast<uint32_t>(vertices.size());
    vertices.reserve(vertices.size() + other.vertices.size());
    for (const Vertex& v : other.vertices) {
        Vec3 p = Vec3(transform * Vec4(v.position, 1.0f));
        Vec3 n = normal_m * v.normal;
        float len = glm::length(n);
        vertices.push_back({p, len > 1e-12f ? n / len : v.normal, v.color});
    }
    indices.reserve(indices.size() + other.indices.size());
    // Written as i + 2 < size so that an empty index list cannot underflow the unsigned size; an
    // incomplete last triple is dropped.
    for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
        uint32_t a = base + other.indices[i], b = base + other.indices[i + 1], c = base + other.indices[i + 2];
        if (mirrored) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    compute_bounds();
}

// Works on the stored bytes, alpha included, and rounds again on each call. A product above 1
// saturates.
void Mesh::tint(Vec4 t) {
    for (Vertex& v : vertices) v.color = pack_rgba(unpack_rgba(v.color) * t);
}

// The order matters: split shared vertices, move them, then compute normals from the moved
// corners. A box grows from 24 vertices to 36 here, one per index.
void Mesh::jitter(float amount, uint32_t seed) {
    auto hash = [](int32_t x, int32_t y, int32_t z, uint32_t s) {
        uint32_t h = s * 0x9e3779b9u;
        for (int32_t v : {x, y, z}) {
            h ^= static_cast<uint32_t>(v) + 0x7f4a7c15u + (h << 6) + (h >> 2);
            h *= 0x85ebca6bu;
            h ^= h >> 13;
        }
        return h;
    };
    // Maps the low 16 bits to -1..1, 0 giving -1 and 65535 giving 1, so `amount` limits the shift
    // along each axis.
    auto unit = [](uint32_t h) { return static_cast<float>(h & 0xffff) / 65535.0f * 2.0f - 1.0f; };
    // A quad bent by the jitter needs a normal per triangle: give every triangle its own corners.
    std::vector<Vertex> unwelded;
    unwelded.reserve(indices.size());
    for (uint32_t i : indices) unwelded.push_back(vertices[i]);
    vertices = std::move(unwelded);
    // Vertex k now belongs to index k, so the indices become 0, 1, 2 and so on.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    for (Vertex& v : vertices) {
        // Quantise so that copies of one corner, equal up to rounding, land in the same cell.
        auto q = glm::ivec3(glm::round(v.position * 1000.0f));
        uint32_t h = hash(q.x, q.y, q.z, seed);
        Vec3 off(unit(h), unit(h * 0x27d4eb2du + 1), unit(h * 0x165667b1u + 2));
        v.position += off * amount;
    }
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vertex &a = vertices[indices[i]], &b = vertices[indices[i + 1]], &c = vertices[indices[i + 2]];
        Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
        float len = glm::length(n);
        // A triangle that collapsed keeps the normals it had before.
        if (len > 1e-12f) a.normal = b.normal = c.normal = n / len;
    }
    compute_bounds();
}

Mesh box(Vec3 size, Vec4 color) {
    Mesh m;
    Vec3 h = 0.5f * size;
    // Corners 0 to 3 go round the -z face and 4 to 7 round the +z face in the same order. Each
    // face adds its own four vertices, 24 in all, which keeps the edges hard.
    Vec3 p[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                 {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    m.add_quad(p[4], p[5], p[6], p[7], color);  // +z
    m.add_quad(p[1], p[0], p[3], p[2], color);  // -z
    m.add_quad(p[5], p[1], p[2], p[6], color);  // +x
    m.add_quad(p[0], p[4], p[7], p[3], color);  // -x
    m.add_quad(p[7], p[6], p[2], p[3], color);  // +y
    m.add_quad(p[0], p[1], p[5], p[4], color);  // -y
    m.compute_bounds();
    return m;
}

Mesh frustum(float r0, float r1, float height, int segments, Vec4 color) {
    Mesh m;
    int n = clamp_segments(segments);
    std::vector<Vec3> bottom(n), top(n);
    for (int i = 0; i < n; ++i) {
        bottom[i] = ring_point(r0, kTau * i / n, 0);
        top[i] = ring_point(r1, kTau * i / n, height);
    }
    for (int i = 0; i < n; ++i) {
        // Wraps the last segment back to the first corner, closing the ring.
        int j = (i + 1) % n;
        Vec3 b0 = bottom[i], b1 = bottom[j], t0 = top[i], t1 = top[j];
        // A top radius near zero would collapse the side quads and the cap, so each segment gets
        // one triangle up to the apex. The bottom cap is left out likewise when r0 is near zero.
        if (r1 > 1e-6f) {
            m.add_quad(b0, b1, t1, t0, color);
            m.add_triangle(Vec3(0, height, 0), t0, t1, color);
        } else {
            m.add_triangle(b0, b1, Vec3(0, height, 0), color);
        }
        if (r0 > 1e-6f) m.add_triangle(Vec3(0, 0, 0), b1, b0, color);
    }
    m.compute_bounds();
    return m;
}

Mesh cylinder(float radius, float height, int segments, Vec4 color) {
    return frustum(radius, radius, height, segments, color);
}

Mesh cone(float radius, float height, int segments, Vec4 color) { return frustum(radius, 0, height, segments, color); }

Mesh sphere(float radius, int rings, int segments, Vec4 color) {
    Mesh m;
    int nr = std::clamp(rings, 2, 128), ns = clamp_segments(segments);
    // Every corner is computed once, so faces that share it hold the very same floats.
    std::vector<Vec3> grid(static_cast<size_t>(nr + 1) * ns);
    for (int r = 0; r <= nr; ++r) {
        float polar = glm::pi<float>() * r / nr;  // 0 at the top
        // The poles are set exactly, because the sine of a float pi is not quite zero and would
        // spread the pole into a tiny ring.
        float ring_r = (r == 0 || r == nr) ? 0.0f : radius * std::sin(polar);
        float y = r == 0 ? radius : r == nr ? -radius : radius * std::cos(polar);
        for (int s = 0; s < ns; ++s) grid[static_cast<size_t>(r) * ns + s] = ring_point(ring_r, kTau * s / ns, y);
    }
    auto point = [&](int r, int s) { return grid[static_cast<size_t>(r) * ns + (s % ns)]; };
    for (int r = 0; r < nr; ++r) {
        for (int s = 0; s < ns; ++s) {
            Vec3 a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1), d = point(r, s + 1);
            // At the poles two corners of the quad coincide, so one triangle covers the segment.
            // With 4 rings and 8 segments that makes 16 pole triangles and 16 quads.
            if (r == 0)
                m.add_triangle(a, b, c, color);
            else if (r == nr - 1)
                m.add_triangle(a, b, d, color);
            else
                m.add_quad(a, b, c, d, color);
        }
    }
    m.compute_bounds();
    return m;
}

// With 3 columns 2 apart the grid starts at x = -2, so x = 0.5 gives fx = 1.25: column 1, a
// quarter of the way to column 2. On the last column x1 equals x0 and tx is 0. `at` checks no
// range, so heights must hold cols * rows values.
float HeightField::sample(float x, float z) const {
    if (cols < 1 || rows < 1) return 0;
    Vec3 o = origin();
    float fx = std::clamp((x - o.x) / cell, 0.0f, float(cols - 1));
    float fz = std::clamp((z - o.z) / cell, 0.0f, float(rows - 1));
    int x0 = std::min(int(fx), cols - 1), z0 = std::min(int(fz), rows - 1);
    int x1 = std::min(x0 + 1, cols - 1), z1 = std::min(z0 + 1, rows - 1);
    float tx = fx - x0, tz = fz - z0;
    float a = at(x0, z0) + (at(x1, z0) - at(x0, z0)) * tx;
    float b = at(x0, z1) + (at(x1, z1) - at(x0, z1)) * tx;
    return a + (b - a) * tz;
}

// Raises each count to at least 2, so there is always a cell to draw, and replaces a cell size
// that is not positive with 1.
HeightField HeightField::from_function(int cols, int rows, float cell, const std::function<float(float, float)>& h) {
    HeightField f;
    f.cols = std::max(cols, 2);
    f.rows = std::max(rows, 2);
    f.cell = cell > 0 ? cell : 1.0f;
    f.heights.resize(static_cast<size_t>(f.cols) * f.rows);
    Vec3 o = f.origin();
    for (int z = 0; z < f.rows; ++z)
        for (int x = 0; x < f.cols; ++x)
            f.heights[static_cast<size_t>(z) * f.cols + x] = h(o.x + x * f.cell, o.z + z * f.cell);
    return f;
}

Mesh height_field_mesh(const HeightField& f, const TerrainColor& color) {
    Mesh m;
    // A grid without a full cell, or whose heights do not match its counts, gives an empty mesh.
    if (f.cols < 2 || f.rows < 2 || f.heights.size() != static_cast<size_t>(f.cols) * f.rows) return m;
    // Two triangles of three vertices per cell: a 3 by 3 grid has 4 cells and needs 24.
    m.vertices.reserve(static_cast<size_t>(f.cols - 1) * (f.rows - 1) * 6);
    m.indices.reserve(m.vertices.capacity());
    Vec3 o = f.origin();
    auto p = [&](int x, int z) { return Vec3(o.x + x * f.cell, f.at(x, z), o.z + z * f.cell); };
    auto tri = [&](Vec3 a, Vec3 b, Vec3 c) {
        Vec3 n = glm::normalize(glm::cross(b - a, c - a));
        m.add_triangle(a, b, c, color((a.y + b.y + c.y) / 3.0f, n.y));
    };
    for (int z = 0; z + 1 < f.rows; ++z) {
        for (int x = 0; x + 1 < f.cols; ++x) {
            // Split every cell from its low-x low-z corner to its high-x high-z corner, as the
            // physics terrain does, so the ground drawn is the ground walked on.
            Vec3 a = p(x, z), b = p(x + 1, z), c = p(x + 1, z + 1), d = p(x, z + 1);
            // The order a, d, c makes the normal point up; a, b, c would face the ground.
            tri(a, d, c);
            tri(a, c, b);
        }
    }
    m.compute_bounds();
    return m;
}

Mesh merge(const std::vector<Part>& parts) {
    Mesh m;
    for (const Part& part : parts) {
        // Read right to left: scale, then rotate, then move, so the position is not affected by
        // the part's own scale or rotation.
        Mat4 t = glm::translate(Mat4(1.0f), part.position) * glm::mat4_cast(part.rotation) *
                 glm::scale(Mat4(1.0f), part.scale);
        m.append(part.mesh, t);
    }
    m.compute_bounds();
    return m;
}

}  // namespace quellmir::platform::render
