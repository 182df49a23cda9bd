#pragma once
// While a clone is being made, references into the source tree are mapped onto the copy.
// Internal to the scene runtime.
#include <unordered_map>

#include "platform/scene/handles.h"

namespace quellmir::platform::scene::detail {

struct CloneMap {
    Runtime* rt = nullptr;
    std::unordered_map<Handle, Handle> objects;
    std::unordered_map<Handle, Handle> components;
};

// The clone in progress on this thread, or nullptr.
CloneMap*& active_clone_map();

}  // namespace quellmir::platform::scene::detail
