#pragma once
// The look of an item as plain data: a few coloured primitive parts in the item's own space
// (metres, +y up, +z forward out of the hand). Item templates build one child object per part
// under their "Model" child; the renderer's mesh component is attached to those parts.
#include <vector>

#include "platform/math.h"

namespace quellmir::content {

enum class PartShape { Box, Cylinder, Sphere, Cone };

struct ModelPart {
    PartShape shape = PartShape::Box;
    Vec3 position{0, 0, 0};  // centre of the part
    Vec3 size{1, 1, 1};      // full extents along x, y, z
    Vec4 colour{1, 1, 1, 1};
    Vec3 rotation_deg{0, 0, 0};
};

struct ItemModel {
    std::vector<ModelPart> parts;
};

}  // namespace quellmir::content
