#include "platform/net/net_view.h"

#include "platform/net/network.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::net {

// A copy is a new object that the network has not heard of: only the authored fields travel,
// and never the id, so a local copy of a spawnable template (a model held in a hand) stays local.
NetView::NetView(const NetView& o)
    : Component(o),
      observed(o.observed),
      ownership(o.ownership),
      sync_transform(o.sync_transform),
      sync_animator(o.sync_animator),
      teleport_distance(o.teleport_distance),
      view_id(0) {}

bool NetView::is_mine() const { return network_ ? network_->view_is_mine(*this) : true; }

std::optional<Player> NetView::owner() const {
    if (!network_ || !network_->in_room()) return std::nullopt;
    return owner_ == kRoomActor ? network_->master() : network_->find_player(owner_);
}

bool NetView::call(std::string_view name, CallTarget target, const Values& args) {
    Network* net = network_ ? network_ : runtime().find_service<Network>();
    if (!net) {
        // No network at all: a call to everyone still runs here.
        if (target == CallTarget::Others) return false;
        net = &runtime().service<Network>();
    }
    return net->call(*this, name, target, args);
}

void NetView::bind_raw(std::string name, scene::Component* owner, RawHandler fn) {
    bindings_.push_back(Binding{std::move(name), scene::ComponentRefBase(owner), std::move(fn)});
}

bool NetView::has_binding(std::string_view name) const {
    for (auto& b : bindings_)
        if (b.name == name && b.owner.get_base()) return true;
    return false;
}

void NetView::on_create() {
    if (!network_ && view_id != 0) runtime().service<Network>().register_scene_view(*this);
}

void NetView::on_destroy() {
    if (network_) network_->unregister_view(*this);
}

NetView* net_view(const scene::Component& c) { return c.object().get<NetView>(); }

}  // namespace quellmir::platform::net
