#include "bots/NetworkMoveBots.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "bot_stream/bot_stream_codec.h"
#include "bots/AI_Move.h"
#include "bots/map_bounds.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/net/stream.h"
#include "platform/scene/runtime.h"

namespace quellmir {

namespace net = platform::net;
using platform::scene::Object;
using platform::scene::Routine;

namespace {

constexpr int kFirstWaveSize = 10;  // the first bots come from templates 1 and 2
constexpr double kSpawnPeriod_s = 0.1;
constexpr double kSweepPeriod_s = 1;
constexpr double kClockResetDelay_s = 5;
constexpr double kSoundPeriod_s = 10;
constexpr double kSoundLife_s = 5;
constexpr float kFallenHeight = -10;
constexpr float kSpawnHeight = 10;

// Dusk and dawn move by a fixed step per frame, so their speed follows the frame rate.
constexpr float kDuskStart_s = 50;
constexpr float kDawnFrom_s = 250, kDawnTo_s = 300;
constexpr float kSkyStep = 0.003f, kLightStep = 0.001f;
constexpr float kSkyDay = 2.4f, kLightDay = 1;

float fall(float v, float step) { return v > 0 ? v - step : 0.0f; }
float rise(float v, float step, float cap) { return v <= cap ? v + step : cap; }

}  // namespace

NetworkMoveBots* NetworkMoveBots::In() { return platform::scene::instance<NetworkMoveBots>(); }

bool NetworkMoveBots::is_mine() const {
    const auto* v = net::net_view(*this);
    return v ? v->is_mine() : true;
}

bool NetworkMoveBots::in_room_as_master() const {
    auto& n = net::network(runtime());
    return n.in_room() && n.is_master();
}

size_t NetworkMoveBots::bot_count() const {
    size_t n = 0;
    for (const Object* o : runtime().tagged(AI_Move::kTag))
        if (!o->is_template() && o->active_in_hierarchy()) ++n;
    return n;
}

bool NetworkMoveBots::bots_placed() const {
    if (is_mine()) return true;
    return streams_read_ > 0 && bots.size() == bot_count() && floats.size() == 3 * bots.size();
}

std::vector<Vec3> NetworkMoveBots::hostile_positions() const {
    std::vector<Vec3> out;
    bool mine = is_mine();
    for (size_t i = 0; i < bots.size(); ++i) {
        const Object* b = bots[i].get();
        const auto* ai = b ? b->get<AI_Move>() : nullptr;
        if (!ai || ai->aimode == AI_Move::AIMode::Animal) continue;
        // Elsewhere a copy may still be gliding toward its reported place: the report is newer.
        out.push_back(mine || i >= new_pos.size() ? b->position() : new_pos[i]);
    }
    return out;
}

std::string NetworkMoveBots::clock_text(float t) {
    char buf[64];
#ifdef __EMSCRIPTEN__
    // The browser build's library has no floating-point to_chars; printf rounds the same way.
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(std::isfinite(t) ? t : 0.0f));
    std::string s(buf);
#else
    auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(t) ? t : 0.0f, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
#endif
    // A clock a hair below zero reads as zero rather than as a negative zero.
    if (s == "-0.00") s = "0.00";
    return s;
}

void NetworkMoveBots::on_create() {
    runtime().set_instance(this);
    bot_stream::fill_tables(dic, dic2);
    start_routine(Maser_ControL_AI());
    start_routine(Maser_ControL_AI_Dead());
}

void NetworkMoveBots::on_start() {
    every("player_sound_random", kSoundPeriod_s, kSoundPeriod_s, [this] { player_sound_random(); });
}

std::optional<Vec3> NetworkMoveBots::random_begin_zombie() {
    std::vector<Object*> points = runtime().find_all_with_tag(kSpawnPointTag);
    if (points.empty()) return std::nullopt;
    int32_t i = runtime().random().range(0, static_cast<int32_t>(points.size()));
    return points[static_cast<size_t>(i)]->position();
}

Vec3 NetworkMoveBots::random_begin_animal() {
    Vec2 half = bots::map_size().value_or(Vec2(0, 0));
    auto& rnd = runtime().random();
    float x = rnd.range(-half.x, half.x);
    float z = rnd.range(-half.y, half.y);
    return Vec3(x, kSpawnHeight, z);
}

std::optional<int> NetworkMoveBots::draw_template(int n_bots) {
    auto& rnd = runtime().random();
    if (n_bots < kFirstWaveSize) return rnd.range(1, 3);
    if (n_bots < maxzom) return rnd.range(0, 2);
    return std::nullopt;
}

Routine NetworkMoveBots::Maser_ControL_AI() {
    for (;;) {
        co_await platform::scene::wait_seconds(kSpawnPeriod_s);
        int n = static_cast<int>(bot_count());
        if (in_room_as_master()) {
            if (auto t = draw_template(n)) {
                Vec3 at = random_begin_animal();
                // The bots read no spawn data; three empty entries travel all the same.
                net::network(runtime()).spawn_room_object(
                    kTemplatePrefix + std::to_string(*t), at, quat_identity(), 0,
                    net::Values{std::monostate{}, std::monostate{}, std::monostate{}});
            }
        }
        // Bots are never destroyed, so once the cap is reached this peer never needs to spawn again.
        if (n >= maxzom) co_return;
    }
}

Routine NetworkMoveBots::Maser_ControL_AI_Dead() {
    for (;;) {
        co_await platform::scene::wait_seconds(kSweepPeriod_s);
        if (in_room_as_master()) {
            for (Object* o : runtime().find_all_with_tag(AI_Move::kTag)) {
                auto* bot = o->get<AI_Move>();
                if (!bot || !(bot->hp <= 0 || o->position().y < kFallenHeight)) continue;
                if (auto* v = o->get<net::NetView>())
                    v->call_all("Del");
                else
                    bot->Del();
            }
        }
        if (Time_moster <= 0 && !pending("setTime_moster"))
            after("setTime_moster", kClockResetDelay_s, [this] { setTime_moster(); });
    }
}

void NetworkMoveBots::player_sound_random() {
    if (runtime().random().range(0, 100) >= 50) return;
    Object* tpl = (Time_moster > 0 ? sound_zombie : sound_dark).get();
    if (!tpl) return;
    Object& sound = runtime().clone(*tpl);
    runtime().destroy_after(&sound, kSoundLife_s);
}

void NetworkMoveBots::on_frame() {
    if (auto* t = txt_Time.get()) t->text = clock_text(Time_moster);
    fade_sky_and_lights();
    if (!net::network(runtime()).in_room()) return;
    if (is_mine()) {
        // The clock stops once below zero and waits there for the reset.
        if (Time_moster >= 0) Time_moster -= runtime().delta_time();
        return;
    }
    smooth_bots();
}

void NetworkMoveBots::fade_sky_and_lights() {
    auto& rs = runtime().render_settings();
    auto* sun = light.get();
    if (Time_moster > 0 && Time_moster <= kDuskStart_s) {
        rs.set_sky_float(kSkyThickness, fall(rs.sky_float(kSkyThickness), kSkyStep));
        if (sun) sun->intensity = fall(sun->intensity, kLightStep);
        rs.ambient_intensity = fall(rs.ambient_intensity, kLightStep);
        rs.reflection_intensity = fall(rs.reflection_intensity, kLightStep);
    }
    if (Time_moster > kDawnFrom_s && Time_moster <= kDawnTo_s) {
        rs.set_sky_float(kSkyThickness, rise(rs.sky_float(kSkyThickness), kSkyStep, kSkyDay));
        if (sun) sun->intensity = rise(sun->intensity, kLightStep, kLightDay);
        rs.ambient_intensity = rise(rs.ambient_intensity, kLightStep, kLightDay);
        rs.reflection_intensity = rise(rs.reflection_intensity, kLightStep, kLightDay);
    }
}

void NetworkMoveBots::settle_lighting(float t) {
    if (!std::isfinite(t) || t > kDawnTo_s) return;
    // Seconds of fading so far, at the frame rate the fade steps were made for.
    constexpr float kFps = 60;
    float light = kLightDay, sky = kSkyDay;
    if (t <= kDuskStart_s) {
        float s = kDuskStart_s - std::max(t, 0.0f);
        light = std::max(0.0f, kLightDay - s * kFps * kLightStep);
        sky = std::max(0.0f, kSkyDay - s * kFps * kSkyStep);
    } else if (t > kDawnFrom_s) {
        float s = kDawnTo_s - t;
        light = std::min(kLightDay, s * kFps * kLightStep);
        sky = std::min(kSkyDay, s * kFps * kSkyStep);
    }
    auto& rs = runtime().render_settings();
    rs.set_sky_float(kSkyThickness, sky);
    if (auto* sun = this->light.get()) sun->intensity = light;
    rs.ambient_intensity = light;
    rs.reflection_intensity = light;
}

void NetworkMoveBots::smooth_bots() {
    // A bot spawned but not yet registered here, or a send that did not carry three numbers per
    // bot, would put positions on the wrong bots: wait for the lists to agree.
    if (bots.size() != bot_count() || floats.size() != 3 * bots.size()) return;
    float dt = runtime().delta_time();
    float turn = std::clamp(dt * 10, 0.0f, 1.0f);
    for (size_t i = 0; i < bots.size(); ++i) {
        Object* b = bots[i].get();
        if (!b) continue;
        Vec3 p = new_pos[i];
        Vec3 q = b->position();
        Vec3 d = p - q;
        if (glm::dot(d, d) < 1e-10f) continue;
        Quat want = glm::angleAxis(std::atan2(d.x, d.z), Vec3(0, 1, 0));
        Vec3 np = lerp01(q, p, dt * 4);
        if (glm::distance(np, p) > 5) np = p;
        b->set_pose(np, glm::slerp(b->rotation(), want, turn));
    }
}

void NetworkMoveBots::on_stream(net::Stream& s) {
    if (s.is_writing()) {
        std::string text;
        text.reserve(bots.size() * 9);
        for (size_t i = 0; i < bots.size(); ++i) {
            // An entry whose bot is gone keeps its slot, so the other bots stay on their indices.
            Vec3 p = bots[i] ? bots[i]->position() : new_pos[i];
            bot_stream::append_coded(text, p.x);
            bot_stream::append_coded(text, p.y);
            bot_stream::append_coded(text, p.z);
        }
        s.send(text);
        s.send(Time_moster);
        return;
    }
    auto text = s.receive<std::string>();
    if (!text) return;
    ++streams_read_;
    latestCorrectPos = bot_stream::expand(*text);
    if (auto t = s.receive<float>(); t && std::isfinite(*t)) {
        Time_moster = *t;
        // A peer that joins at night would otherwise show the scene's daylight until the next
        // dusk: the fades only ever move from where the lights are.
        if (streams_read_ == 1) settle_lighting(Time_moster);
    }
    floats = bot_stream::split(latestCorrectPos);
    if (auto positions = bot_stream::read_positions(floats, bots.size())) new_pos = std::move(*positions);
}

}  // namespace quellmir
