/*
 * Checks generated meshes by their geometry instead of by stored vertex lists: volume, winding,
 * normals and bounds must agree with values worked out by hand. Shapes, merged parts, jittered
 * spheres and height fields go through the same well-formedness helper. The later tests cover how
 * meshes are shared by name or recipe, and how the render list follows objects as they are
 * switched off, cloned and destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/log/log.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform::render;

namespace {

// Signed volume by the divergence theorem: positive only when every face winds outward.
double signed_volume(const Mesh& m) {
    double v = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vec3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
             c = m.vertices[m.indices[i + 2]].position;
        // Each triangle forms a tetrahedron with the origin, and its signed volume is this sixth.
        // Over a closed surface the parts outside the shape cancel, so the shape need not contain
        // the origin.
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

// The index checks are ASSERTs because the code below uses the indices to read vertices. They end
// this helper only, and the calling test carries on.
void expect_well_formed(const Mesh& m, const char* what) {
    ASSERT_FALSE(m.indices.empty()) << what;
    ASSERT_EQ(m.indices.size() % 3, 0u) << what;
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size()) << what;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]], &c = m.vertices[m.indices[i + 2]];
        EXPECT_NEAR(glm::length(a.normal), 1.0f, 1e-4f) << what;
        Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
        // The stored normal faces the way the corners wind (flat shading).
        if (glm::length(n) > 1e-6f) {
            // A minimum cosine of 0.9 allows about 26 degrees between the two normals. Triangles
            // with almost no area are skipped, as their cross product has no usable direction.
            EXPECT_GT(glm::dot(glm::normalize(n), a.normal), 0.9f) << what << " tri " << i / 3;
        }
    }
    for (const Vertex& v : m.vertices) {
        EXPECT_TRUE(glm::all(glm::greaterThanEqual(v.position, m.bounds_min - 1e-5f))) << what;
        EXPECT_TRUE(glm::all(glm::lessThanEqual(v.position, m.bounds_max + 1e-5f))) << what;
    }
}

// The polygon is n triangles around the centre, each with area r * r * sin(2 pi / n) / 2. For r =
// 1 and n = 4 this gives 2, the area of the square.
double ngon_area(double r, int n) { return 0.5 * n * r * r * std::sin(2 * M_PI / n); }

}  // namespace

TEST(Mesh, ClosedShapesWindOutwardWithTheRightVolume) {
    const Vec4 c{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        const char* name;
        Mesh mesh;
        double volume;  // exact for the polygonal shape
        double tolerance;
    };
    // The frustum uses h / 3 * (A + B + sqrt(A * B)); with A about 2.598 and B about 0.650 that is
    // about 4.547. The second merged box is doubled on each axis, so it adds 8 to the first one's
    // 1. A scale of -1 on one axis turns triangles inside out, so merge must reverse their winding
    // or the mirrored cone would measure about -1.732.
    const Case cases[] = {
        {"box", box({2, 3, 4}, c), 24.0, 1e-4},
        {"cylinder", cylinder(1.0f, 2.0f, 8, c), ngon_area(1, 8) * 2, 1e-4},
        {"frustum", frustum(1.0f, 0.5f, 3.0f, 6, c),
         3.0 / 3 * (ngon_area(1, 6) + ngon_area(0.5, 6) + std::sqrt(ngon_area(1, 6) * ngon_area(0.5, 6))), 1e-3},
        {"cone", cone(1.0f, 3.0f, 5, c), ngon_area(1, 5) * 3 / 3, 1e-4},
        {"sphere", sphere(1.0f, 8, 12, c), 4.18879 * 0.88, 0.4},  // a faceted sphere is a bit smaller
        {"merged", merge({{box({1, 1, 1}, c)}, {box({1, 1, 1}, c), {5, 0, 0}, glm::angleAxis(0.7f, Vec3(0, 1, 0)), {2, 2, 2}}}),
         1.0 + 8.0, 1e-3},
        {"mirrored", merge({{cone(1.0f, 2.0f, 6, c), {0, 0, 0}, Quat(1, 0, 0, 0), {-1, 1, 1}}}),
         ngon_area(1, 6) * 2 / 3, 1e-4},
    };
    for (const Case& k : cases) {
        expect_well_formed(k.mesh, k.name);
        EXPECT_NEAR(signed_volume(k.mesh), k.volume, k.tolerance) << k.name;
    }
}

TEST(Mesh, JitterKeepsFacesJoinedAndOutward) {
    Mesh s = sphere(1.0f, 4, 6, Vec4(1));
    double before = signed_volume(s);
    s.jitter(0.2f, 9);
    expect_well_formed(s, "jittered sphere");
    // A torn surface would change the volume wildly; a joined one only a little.
    EXPECT_NEAR(signed_volume(s), before, before * 0.5);
    // Copies of one corner moved together: every position occurs at least three times.
    std::vector<std::array<float, 3>> pos;
    for (const Vertex& v : s.vertices) pos.push_back({v.position.x, v.position.y, v.position.z});
    std::sort(pos.begin(), pos.end());
    // Sorting puts equal positions side by side, so j - i is the length of one run of copies. The
    // comparison is exact: copies moved by even slightly different amounts would fall into
    // separate runs.
    size_t i = 0;
    while (i < pos.size()) {
        size_t j = i;
        while (j < pos.size() && pos[j] == pos[i]) ++j;
        EXPECT_GE(j - i, 3u);
        i = j;
    }
}

TEST(Mesh, HeightFieldSamplesAndFacesUp) {
    // Five by four samples spaced 2 apart span 8 by 6, centred on the origin: x runs from -4 to 4
    // and z from -3 to 3. The corner at (4, 3) has height 0.5 * 4 + 3 = 5, and x = -100 is held at
    // -4, giving -2.
    HeightField f = HeightField::from_function(5, 4, 2.0f, [](float x, float z) { return 0.5f * x + z; });
    EXPECT_FLOAT_EQ(f.width(), 8.0f);
    EXPECT_FLOAT_EQ(f.depth(), 6.0f);
    struct Case {
        float x, z, h;
    };
    const Case cases[] = {
        {0, 0, 0},        {-4, -3, -5},   {4, 3, 5},  // corners of the grid
        {1, 1, 1.5f},                                 // between samples: a plane is sampled exactly
        {-100, 0, -2},    {100, 100, 5},              // outside: the edge height
    };
    for (const Case& c : cases) EXPECT_NEAR(f.sample(c.x, c.z), c.h, 1e-5f) << c.x << "," << c.z;

    int colored = 0;
    Mesh m = height_field_mesh(f, [&](float, float ny) {
        ++colored;
        EXPECT_GT(ny, 0.0f);
        return Vec4(0, 1, 0, 1);
    });
    EXPECT_EQ(m.triangle_count(), 4u * 3u * 2u);
    // The colour function runs once per triangle: 4 * 3 cells with 2 triangles each make 24 calls.
    EXPECT_EQ(colored, 24);
    for (const Vertex& v : m.vertices) EXPECT_GT(v.normal.y, 0.0f);
    expect_well_formed(m, "terrain");

    // Cells split from low-x low-z to high-x high-z, as the physics terrain splits them: no
    // triangle joins the other two corners.
    HeightField one = HeightField::from_function(2, 2, 1.0f, [](float, float) { return 0.0f; });
    Mesh cell = height_field_mesh(one, [](float, float) { return Vec4(1); });
    ASSERT_EQ(cell.triangle_count(), 2u);
    Vec3 lo_x_hi_z = one.origin() + Vec3(0, 0, 1), hi_x_lo_z = one.origin() + Vec3(1, 0, 0);
    // With the right diagonal each triangle has exactly one of these two corners. Split the other
    // way, both triangles would contain both corners and count 2.
    for (size_t t = 0; t < 2; ++t) {
        int hits = 0;
        for (int k = 0; k < 3; ++k) {
            Vec3 p = cell.vertices[cell.indices[t * 3 + k]].position;
            hits += (glm::length(p - lo_x_hi_z) < 1e-5f) + (glm::length(p - hi_x_lo_z) < 1e-5f);
        }
        EXPECT_EQ(hits, 1) << "triangle " << t;
    }

    HeightField broken;
    broken.cols = 3;
    broken.rows = 3;  // no heights: must not read past the end
    EXPECT_TRUE(height_field_mesh(broken, [](float, float) { return Vec4(1); }).indices.empty());
}

TEST(Mesh, ColoursPackToBytesInGlOrder) {
    // Red is in the lowest byte and alpha in the highest. 0.5 * 255 is 127.5, which rounds to 128,
    // and the alpha of 2 is limited to 255.
    uint32_t p = pack_rgba(Vec4(1, 0, 0.5f, 2));
    EXPECT_EQ(p & 0xff, 255u);
    EXPECT_EQ(p >> 8 & 0xff, 0u);
    EXPECT_EQ(p >> 16 & 0xff, 128u);
    EXPECT_EQ(p >> 24, 255u);  // clamped
    EXPECT_NEAR(unpack_rgba(p).z, 0.5f, 0.01f);
}

TEST(MeshLibrary, NamesAndRecipesShareOneMesh) {
    int builds = 0;
    define_mesh("Test/Thing", [&] {
        ++builds;
        return box({1, 1, 1}, Vec4(1));
    });
    MeshPtr a = find_mesh("Test/Thing"), b = find_mesh("Test/Thing");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(builds, 1);
    // Defining a name again replaces its mesh under a new id, while a pointer fetched earlier
    // still refers to the old one.
    define_mesh("Test/Thing", [&] { return box({2, 2, 2}, Vec4(1)); });
    MeshPtr c = find_mesh("Test/Thing");
    EXPECT_NE(c->id, a->id);
    EXPECT_FLOAT_EQ(c->mesh.bounds_max.x, 1.0f);

    platform::log::Capture cap;
    EXPECT_FALSE(find_mesh("Test/Missing"));
    EXPECT_FALSE(find_mesh("Test/Missing"));
    EXPECT_EQ(cap.lines().size(), 1u);  // reported once, not every frame

    auto red = MeshRecipe::box({1, 2, 3}, Vec4(1, 0, 0, 1));
    auto blue = MeshRecipe::box({1, 2, 3}, Vec4(0, 0, 1, 1));
    // Equal recipes give the same pointer, and the colour counts towards equality. An empty recipe
    // gives no mesh.
    EXPECT_EQ(mesh_for(red), mesh_for(red));
    EXPECT_NE(mesh_for(red), mesh_for(blue));
    EXPECT_FALSE(mesh_for(MeshRecipe{}));

    // Recipes are centred, so a part placed by its centre and scaled by its size fits.
    using S = MeshRecipe::Shape;
    for (S shape : {S::Box, S::Cylinder, S::Cone, S::Sphere}) {
        MeshPtr u = mesh_for(unit_part(shape));
        ASSERT_TRUE(u);
        EXPECT_NEAR(glm::length(u->mesh.bounds_center()), 0.0f, 1e-4f) << int(shape);
        EXPECT_NEAR(u->mesh.bounds_max.y - u->mesh.bounds_min.y, 1.0f, 1e-4f) << int(shape);
        EXPECT_LE(u->mesh.bounds_max.x, 0.5f + 1e-4f) << int(shape);
    }
}

TEST(RenderList, HoldsExactlyTheLiveRenderers) {
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    define_mesh("Test/Box", [] { return box({1, 1, 1}, Vec4(1)); });
    auto& parent = rt.create("parent");
    auto& a = rt.create("a", &parent);
    auto& ra = add_mesh(a, "Test/Box");
    auto& b = rt.create("b");
    add_mesh(b, MeshRecipe::sphere(1, 8, Vec4(1)));
    auto count = [&] { return rt.service<RenderList>().items().size(); };
    EXPECT_EQ(count(), 2u);

    // Switching off the parent takes the child's renderer out of the list, although the child
    // itself was not touched.
    parent.set_active(false);
    EXPECT_EQ(count(), 1u);
    parent.set_active(true);
    ra.set_enabled(false);
    EXPECT_EQ(count(), 1u);
    ra.set_enabled(true);
    EXPECT_EQ(count(), 2u);

    auto& copy = rt.clone(parent);
    EXPECT_EQ(count(), 3u);
    rt.destroy(&copy);
    rt.destroy(&b);
    // The count is read after a tick, which gives the two destructions time to take effect. Only
    // the original renderer may remain.
    rt.tick(0.016);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(rt.service<RenderList>().items()[0], &ra);

    // A renderer follows a change of its mesh name.
    EXPECT_EQ(ra.resolved()->name, "Test/Box");
    define_mesh("Test/Other", [] { return cone(1, 1, 4, Vec4(1)); });
    ra.mesh = "Test/Other";
    EXPECT_EQ(ra.resolved()->name, "Test/Other");
}
