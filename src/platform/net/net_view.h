#pragma once
// The networked-object component: one on the root of every template that is spawned through
// the network, and on scene objects that the room shares (with an authored view_id). The
// owner's copy is authoritative; the others show what its state stream, transform and
// animator synchronisation and broadcast calls tell them.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/protocol/messages.h"
#include "platform/protocol/types.h"
#include "platform/protocol/value.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::net {

class Network;

namespace detail {
template <class P>
inline constexpr bool is_info_v = std::is_same_v<std::decay_t<P>, CallInfo>;

template <class... P>
constexpr std::array<size_t, sizeof...(P) + 1> value_slots() {
    std::array<size_t, sizeof...(P) + 1> out{};
    constexpr bool info[] = {is_info_v<P>..., false};
    size_t k = 0;
    for (size_t i = 0; i < sizeof...(P); ++i) {
        out[i] = k;
        if (!info[i]) ++k;
    }
    out[sizeof...(P)] = k;  // how many values the handler takes
    return out;
}

template <class P>
decltype(auto) call_arg(const Values& args, size_t slot, const CallInfo& info) {
    if constexpr (is_info_v<P>)
        return (info);
    else
        return std::get<std::decay_t<P>>(args[slot]);
}

template <class P>
bool arg_matches(const Values& args, size_t slot) {
    if constexpr (is_info_v<P>)
        return true;
    else
        return type_of(args[slot]) == value_type_of<std::decay_t<P>>();
}
}  // namespace detail

class NetView : public scene::Component {
public:
    // ---- authored -------------------------------------------------------------------------
    // Components whose on_stream runs, in this order. Empty: every other component of this
    // object, in component order.
    std::vector<scene::Ref<scene::Component>> observed;
    OwnershipRule ownership = OwnershipRule::Fixed;
    bool sync_transform = false;   // the owner's world pose, smoothed on the others
    bool sync_animator = false;    // the parameters listed in the Animator's `synced`
    float teleport_distance = 10;  // farther than this from a received pose: jump, don't glide
    // Scene objects only: the id the room knows this object by, in [1, kMaxSceneViewId].
    // A spawn gets its id from the network; a local copy of a template is never networked.
    int32_t view_id = 0;

    NetView() = default;
    NetView(const NetView& o);

    // ---- as the network sees it ------------------------------------------------------------
    bool is_networked() const { return network_ != nullptr; }
    int32_t id() const { return network_ ? view_id : 0; }
    int32_t owner_actor() const { return owner_; }  // kRoomActor for room objects
    int32_t creator_actor() const { return creator_; }
    bool is_room_object() const { return owner_ == kRoomActor; }
    bool is_scene_object() const { return scene_view_; }
    // True on the copy this peer controls: the owner's, the master's for room objects, and
    // every object while the peer is in no room (a local object has no one else to defer to).
    bool is_mine() const;
    std::optional<Player> owner() const;  // the master for room objects
    const Values& spawn_data() const { return spawn_data_; }
    const std::string& path() const { return path_; }
    uint8_t group() const { return group_; }

    // ---- broadcast calls -------------------------------------------------------------------
    // Sends the call `name` with these arguments; with target All the sender runs it at once.
    bool call(std::string_view name, CallTarget target, const Values& args = {});
    template <class... A>
    bool call_all(std::string_view name, A&&... args) {
        return call(name, CallTarget::All, Values{Value(std::forward<A>(args))...});
    }

    // Binds the call `name` to a member of a component on this object (usually in its
    // on_create). The member takes the call's values by type, and may take a `const CallInfo&`
    // anywhere for the sender. A call whose values do not match is logged and dropped.
    template <class C, class... P>
    // NOLINTNEXTLINE(performance-unnecessary-value-param): name is moved into the binding
    void bind(std::string name, C* comp, void (C::*fn)(P...)) {
        static_assert(std::is_base_of_v<scene::Component, C>, "bind: the handler must be a component");
        bind_raw(std::move(name), comp, [comp, fn](const Values& args, const CallInfo& info) {
            constexpr auto slots = detail::value_slots<P...>();
            if (args.size() != slots[sizeof...(P)]) return false;
            return invoke(comp, fn, args, info, std::index_sequence_for<P...>{}, slots);
        });
    }
    using RawHandler = std::function<bool(const Values& args, const CallInfo& info)>;
    void bind_raw(std::string name, scene::Component* owner, RawHandler fn);
    bool has_binding(std::string_view name) const;

    void on_create() override;
    void on_destroy() override;

private:
    friend class Network;

    template <class C, class... P, size_t... I, class Slots>
    static bool invoke(C* comp, void (C::*fn)(P...), const Values& args, const CallInfo& info,
                       std::index_sequence<I...>, const Slots& slots) {
        if (!(detail::arg_matches<P>(args, slots[I]) && ...)) return false;
        (comp->*fn)(detail::call_arg<P>(args, slots[I], info)...);
        return true;
    }

    struct Binding {
        std::string name;
        scene::ComponentRefBase owner;
        RawHandler fn;
    };

    Network* network_ = nullptr;  // set while the network knows this view
    bool scene_view_ = false;
    int32_t owner_ = kRoomActor;
    int32_t creator_ = kRoomActor;
    Values spawn_data_;
    std::string path_;
    uint8_t group_ = 0;
    std::vector<Binding> bindings_;

    // Sending side.
    Bytes last_sent_;
    bool dirty_ = true;
    // Receiving side: transform smoothing toward the latest received pose.
    bool have_target_ = false;
    Vec3 target_pos_{0, 0, 0};
    Quat target_rot_{1, 0, 0, 0};
    float move_speed_ = 0;  // units per second
    float turn_speed_ = 0;  // radians per second
};

// The NetView on a component's object, or nullptr.
NetView* net_view(const scene::Component& c);

}  // namespace quellmir::platform::net

namespace quellmir::platform {
using net::NetView;
}
