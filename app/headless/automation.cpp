/*
 * A client without a window joins a room, spawns a bot and prints what happens as lines starting
 * with "auto:". The flags are checked first, then install_server_network gives the runtime its
 * network, and start_automation adds the AutoPlayer that uses it. From there network callbacks
 * carry the work: connected leads to a join, a missing room to a create, and a successful join to
 * the spawn and the timers. Each frame moves the bot if it wanders, and a repeating report
 * compares the views seen now with those seen before.
 */
#include "automation.h"

#include <unistd.h>

#include <cmath>
#include <set>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/net/backend_ws.h"
#include "platform/net/network.h"
#include "platform/scene/handles.h"
#include "platform/scene/object.h"
#include "platform/scene/random.h"

namespace quellmir::headless {

namespace net = platform::net;
namespace scene = platform::scene;
using platform::scene::Object;

namespace {

constexpr const char* kBotTemplate = "Headless/Bot";
constexpr const char* kCrateTemplate = "Headless/Crate";

void say(const std::string& line) {
    std::printf("auto: %s\n", line.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a program reading these lines
    // would get them late.
    std::fflush(stdout);
}

std::string pos_text(Vec3 p) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f,%.1f,%.1f", p.x, p.y, p.z);
    return b;
}

// What a remote bot says with its "Say" call: the text and, stamped by the server, the sender.
class BotVoice : public scene::Component {
public:
    void on_create() override {
        // The name must match the one greet passes to call_all, and the parameter before CallInfo
        // must match the argument it sends.
        if (auto* v = net::net_view(*this)) v->bind("Say", this, &BotVoice::Say);
    }
    void Say(std::string text, const net::CallInfo& info) {
        // The sender can be null; the line then shows actor 0 and the nickname "?".
        say("said actor=" + std::to_string(info.sender ? info.sender->actor : 0) + " nick=" +
            platform::log::sample(info.sender ? info.sender->nickname : "?") + " text=" + platform::log::sample(text));
    }
};

// Joins the room, spawns the bot, walks it about, and reports what it sees of the others.
class AutoPlayer : public scene::Component, public net::Callbacks {
public:
    std::string room, nickname;
    bool wander = false;

    // start_automation fills room, nickname and wander only after adding the component, so they
    // are read here and not during construction. The listener is added before connecting so that
    // no early callback is missed.
    void on_start() override {
        auto& n = net::network(runtime());
        n.add_listener(*this);
        n.set_nickname(nickname);
        if (!n.connect_using_settings()) say("connect refused");
    }

    void on_connected_to_master() override {
        if (joined_once_) return;  // after leaving a room the service reports this again
        say("connected region=" + net::network(runtime()).region());
        net::network(runtime()).join_room(room);
    }
    void on_join_room_failed(net::ErrorCode code, const std::string& message) override {
        say("join failed code=" + std::string(net::to_string(code)) + " message=" + platform::log::sample(message));
        // Joining is tried first and the room is created only when it does not exist. Other
        // failures are just printed, with no retry.
        if (code == net::ErrorCode::NoSuchRoom) {
            net::RoomOptions o;
            o.max_players = 20;
            net::network(runtime()).create_room(room, o);
        }
    }
    void on_create_room_failed(net::ErrorCode code, const std::string&) override {
        // Two bots opening the same room at once: the loser joins the winner's.
        say("create failed code=" + std::string(net::to_string(code)));
        if (code == net::ErrorCode::NameTaken) net::network(runtime()).join_room(room);
    }
    void on_joined_room() override {
        // Set before anything else so that a later on_connected_to_master does not join again.
        joined_once_ = true;
        auto& n = net::network(runtime());
        say("joined room=" + platform::log::sample(room) + " actor=" + std::to_string(n.local_actor()) +
            " master=" + std::to_string(n.master() ? n.master()->actor : 0) +
            " players=" + std::to_string(n.players().size()));
        auto& rnd = rnd_;
        // A random spot up to 20 units from the middle on each axis, well inside the field that
        // on_frame keeps to.
        Vec3 at{rnd.range(-20.0f, 20.0f), 0, rnd.range(-20.0f, 20.0f)};
        if (Object* b = n.spawn(kBotTemplate, at, quat_identity())) {
            // The spawn can fail and leave bot_ empty, which is why on_frame, place and greet each
            // test it. The timers below start either way, so a client without a bot still reports
            // the others.
            bot_ = b;
            say("spawned view=" + std::to_string(b->get<net::NetView>()->id()));
        }
        heading_ = rnd.range(0.0f, 360.0f);
        // The crate comes before the greeting, while the report starts earlier than both and
        // repeats until the component goes.
        after("place", 2.0, [this] { place(); });
        after("greet", 3.0, [this] { greet(); });
        every("report", 1.0, 1.0, [this] { report(); });
    }
    void on_player_entered_room(const net::Player& p) override {
        say("entered actor=" + std::to_string(p.actor) + " nick=" + platform::log::sample(p.nickname));
    }
    void on_player_left_room(const net::Player& p) override { say("left actor=" + std::to_string(p.actor)); }
    void on_master_client_switched(const net::Player& p) override {
        say("master actor=" + std::to_string(p.actor) +
            (p.actor == net::network(runtime()).local_actor() ? " (me)" : ""));
    }
    void on_disconnected(net::DisconnectCause c) override { say("disconnected cause=" + std::string(net::to_string(c))); }

    void on_frame() override {
        Object* b = bot_.get();
        if (!wander || !b) return;
        float dt = runtime().delta_time();
        // Wander: walk ahead, pick a new heading now and then, turn back toward the middle
        // near the edge of the 60 x 60 field.
        turn_in_ -= dt;
        Vec3 p = b->position();
        if (turn_in_ <= 0) {
            auto& rnd = rnd_;
            heading_ += rnd.range(-90.0f, 90.0f);
            turn_in_ = rnd.range(1.5f, 4.0f);
        }
        // Runs after the random turn and replaces it, so a bot past the edge heads inward on every
        // frame until it is back. At x = 31, z = 0 the heading becomes -90 degrees.
        if (std::abs(p.x) > 30 || std::abs(p.z) > 30) heading_ = std::atan2(-p.x, -p.z) * kRad2Deg;
        Quat rot = euler_deg(0, heading_, 0);
        // The step is scaled by the frame time to keep the speed the same at any frame rate: with
        // dt 0.02 the bot moves 0.06 units.
        b->set_pose(p + forward(rot) * (3.0f * dt), rot);
    }

private:
    void place() {
        Object* b = bot_.get();
        if (!b) return;
        if (Object* c = net::network(runtime()).spawn(kCrateTemplate, b->position() + Vec3(1, 0, 0), quat_identity()))
            say("placed view=" + std::to_string(c->get<net::NetView>()->id()));
    }
    void greet() {
        Object* b = bot_.get();
        if (!b) return;
        b->get<net::NetView>()->call_all("Say", std::string("hello from ") + nickname);
    }
    // Prints the bots and crates of the other players, then names the views that have vanished
    // since the last report. Both kinds share one id set: if seen_ holds 5 and 9 and only 9 is
    // found now, "gone view=5" is printed once, because seen_ is then replaced.
    void report() {
        std::set<int32_t> now;
        for (Object* o : runtime().find_all_with_tag("Bot")) {
            auto* v = o->get<net::NetView>();
            // The client's own objects are left out, as are objects whose view is not on the
            // network.
            if (!v || !v->is_networked() || v->is_mine()) continue;
            now.insert(v->id());
            say("sees actor=" + std::to_string(v->owner_actor()) + " view=" + std::to_string(v->id()) +
                " at=" + pos_text(o->position()));
        }
        for (Object* o : runtime().find_all_with_tag("Crate")) {
            auto* v = o->get<net::NetView>();
            if (!v || !v->is_networked() || v->is_mine()) continue;
            now.insert(v->id());
            say("sees crate view=" + std::to_string(v->id()) + " of actor=" + std::to_string(v->owner_actor()));
        }
        for (int32_t id : seen_)
            if (!now.count(id)) say("gone view=" + std::to_string(id));
        seen_ = std::move(now);
    }

    // Resolved with get() at each use instead of keeping a raw pointer, since timers and frames
    // run long after the spawn.
    scene::ObjectRef bot_;
    // Its own draws, seeded by the process: two bots started alike still walk apart.
    scene::Random rnd_{static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull + 1};
    std::set<int32_t> seen_;
    bool joined_once_ = false;
    float heading_ = 0, turn_in_ = 0;
};

// Registers both templates on the first call and does nothing on later ones, so start_automation
// may run more than once in a process.
void define_templates() {
    static bool done = false;
    if (done) return;
    done = true;
    // Until the game's player can be driven by a bot, the bot is a body of its own that
    // streams its pose the way a player does.
    scene::define_template(kBotTemplate, [](Object& root) {
        root.tag = "Bot";
        auto& nv = root.add<net::NetView>();
        // The bot's movement has to reach the other clients; the crate is placed once and does not
        // ask for this.
        nv.sync_transform = true;
        root.add<BotVoice>();
    });
    scene::define_template(kCrateTemplate, [](Object& root) {
        root.tag = "Crate";
        root.add<net::NetView>();
    });
}

}  // namespace

void add_automation_flags(platform::cli::Flags& flags) {
    flags.add_string("server", "ADDR", "room server to join (host:port or ws://host:port/path)");
    flags.add_string("room", "NAME", "with --server: join this room, or open it when it does not exist");
    flags.add_string("name", "NICK", "with --server: the nickname (default: bot-<process id>)");
    flags.add_string("bot", "MODE", "with --room: 'wander' walks, turns and streams like a player");
}

// A server alone gives a network but no bot; start_automation needs the room as well.
bool automation_joins_room(const platform::cli::Flags& flags) { return flags.has("server") && flags.has("room"); }

// Returns the first problem found, or nothing when the flags fit together. Without --server the
// remaining checks do not apply, so only --room and --bot are refused there.
std::optional<std::string> check_automation_flags(const platform::cli::Flags& flags) {
    if (!flags.has("server")) {
        if (flags.has("room") || flags.has("bot")) return std::string("--room and --bot need --server");
        return std::nullopt;
    }
    if (flags.get_switch("loopback")) return std::string("--server and --loopback exclude each other");
    if (!net::parse_server_address(flags.get_string("server", "")))
        return "--server: '" + platform::log::sample(flags.get_string("server", "")) + "' is not host:port";
    std::string bot = flags.get_string("bot", "");
    if (flags.has("bot") && bot != "wander") return "--bot: '" + platform::log::sample(bot) + "' is not a bot mode (wander)";
    if (flags.has("bot") && !flags.has("room")) return std::string("--bot needs --room");
    if (flags.has("room") && flags.get_string("room", "").empty()) return std::string("--room needs a name");
    return std::nullopt;
}

void install_server_network(scene::Runtime& rt, const platform::cli::Flags& flags,
                            std::function<std::string(std::string_view region)> address_for_region) {
    if (!flags.has("server")) return;
    // The result is dereferenced without a test, so check_automation_flags must have accepted the
    // flags before this runs.
    net::WebSocketConfig cfg = *net::parse_server_address(flags.get_string("server", ""));
    cfg.address_for_region = std::move(address_for_region);
    net::Settings settings;
    settings.app_id = "quellmir";
    // The runtime takes ownership of the network, which in turn owns its transport. This has to
    // happen before AutoPlayer starts, because on_start asks the runtime for it.
    rt.install<net::Network>(std::make_unique<net::Network>(rt, std::make_unique<net::WebSocketTransport>(cfg), settings));
}

void start_automation(scene::Runtime& rt, const platform::cli::Flags& flags) {
    if (!automation_joins_room(flags)) return;
    // The templates must exist before the room is joined, since on_joined_room and place spawn
    // them by name.
    define_templates();
    Object& o = rt.create("Automation");
    auto& a = o.add<AutoPlayer>();
    a.room = flags.get_string("room", "");
    // The process id keeps the default nicknames of several bots on one machine apart.
    a.nickname = flags.get_string("name", "bot-" + std::to_string(getpid()));
    a.wander = flags.get_string("bot", "") == "wander";
}

}  // namespace quellmir::headless
