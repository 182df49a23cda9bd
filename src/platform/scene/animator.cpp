#include "platform/scene/animator.h"

namespace quellmir::platform::scene {

void Animator::set(const std::string& name, Value v) {
    auto it = params_.find(name);
    if (it != params_.end() && it->second == v) return;
    params_[name] = v;
    ++version_;
}

}  // namespace quellmir::platform::scene
