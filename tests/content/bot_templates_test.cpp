// The authored bots: what every template carries, the mix of kinds the spawn draws give, and
// the ambient sound templates.
#include "content/bot_templates.h"

#include <gtest/gtest.h>

#include "animation/params.h"
#include "bots/AI_Move.h"
#include "bots/NetworkMoveBots.h"
#include "platform/audio/audio_source.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;
using Mode = AI_Move::AIMode;

namespace {

// Counts matches at any depth below o but not o itself: each child adds one for its own tag plus
// the result for its subtree. A bot tagged only at its root therefore gives 0.
size_t tagged_below(const Object& o, const std::string& tag) {
    size_t n = 0;
    for (const Object* c : o.children()) n += (c->tag() == tag) + tagged_below(*c, tag);
    return n;
}

}  // namespace

TEST(BotTemplates, EveryBotCarriesItsPartsAndTuning) {
    content::define_bot_templates();
    Runtime rt;
    Runtime::Scope s(rt);
    auto tunings = content::bot_tunings();
    // Has to stop the test on failure, because the loop indexes entries 0 to 2 and the checks
    // after it read them again by number.
    ASSERT_EQ(tunings.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const auto& t = tunings[static_cast<size_t>(n)];
        // The template number and the index into the tunings must agree: "AI/Mos0" is compared
        // with the first tuning, "AI/Mos2" with the third. Reordering one without the other fails
        // here.
        Object* tpl = rt.load("AI/Mos" + std::to_string(n));
        ASSERT_NE(tpl, nullptr) << n;
        EXPECT_EQ(tpl->tag(), "Zombie") << t.name;
        EXPECT_EQ(tagged_below(*tpl, "Zombie"), 0u) << t.name << ": the director counts tagged objects";

        auto* ai = tpl->get<AI_Move>();
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->aimode, t.aimode);
        EXPECT_EQ(ai->hpmax, t.hpmax);
        EXPECT_EQ(ai->speed, t.speed);
        EXPECT_EQ(ai->atk, t.atk);
        EXPECT_TRUE(ai->showHP);

        auto* view = tpl->get<net::NetView>();
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->sync_transform) << "positions travel in the director's stream";
        EXPECT_TRUE(view->sync_animator);
        auto* anim = tpl->get_in_children<Animator>(true);
        ASSERT_NE(anim, nullptr);
        // Compares the whole list, so an additional synced parameter fails as surely as a missing
        // one.
        EXPECT_EQ(anim->synced, std::vector<std::string>{anim_param::kAtk});
        EXPECT_TRUE(anim->has(anim_param::kAtk)) << "declared, so a fresh bot's first read is not a misread";
        EXPECT_NE(tpl->get<physics::Body>(), nullptr) << "a bot must have a body to touch static things";

        // Both pointers start null and the loop files each capsule by its is_trigger flag. If
        // either kind is missing, its pointer stays null and the assertion below stops the test
        // before it is read.
        const physics::CapsuleCollider *solid = nullptr, *trigger = nullptr;
        for (auto* c : tpl->get_all<physics::CapsuleCollider>()) (c->is_trigger ? trigger : solid) = c;
        ASSERT_TRUE(solid && trigger) << t.name;
        // The trigger volume encloses the body, so the player's row can count a bot by it alone.
        EXPECT_GT(trigger->radius, solid->radius);
        // The centre's y less half the height is a capsule's lower end: centre 1 and height 2 run
        // from 0 to 2. The ends may coincide, whereas the radius must be strictly larger.
        EXPECT_LE(trigger->center.y - trigger->height / 2, solid->center.y - solid->height / 2);
        EXPECT_GE(trigger->center.y + trigger->height / 2, solid->center.y + solid->height / 2);

        auto* sensor = tpl->get<physics::Sensor>();
        ASSERT_NE(sensor, nullptr);
        EXPECT_EQ(sensor->range, t.sensor_range);
        EXPECT_EQ(sensor->tags, std::vector<std::string>{"Player"});
    }
    // The first ten bots come from templates 1 and 2: something to hunt among them. Later ones
    // come from 0 and 1: zombies only.
    EXPECT_TRUE(tunings[1].aimode == Mode::Animal || tunings[2].aimode == Mode::Animal);
    // Together with the line above, these two checks leave template 2 as the one that must be the
    // animal: either 1 or 2 has to be, and 1 is ruled out here.
    EXPECT_NE(tunings[0].aimode, Mode::Animal);
    EXPECT_NE(tunings[1].aimode, Mode::Animal);
    EXPECT_GE(content::kMaxZom, 10);
}

TEST(BotTemplates, TheAmbientSoundsPlayOnceWhenCloned) {
    content::define_bot_templates();
    Runtime rt;
    Runtime::Scope s(rt);
    struct Case {
        const char* path;
        const char* clip;
    } cases[] = {{content::kDaySoundPath, content::kDaySoundClip},
                 {content::kNightSoundPath, content::kNightSoundClip}};
    // Starting by itself and not looping is what makes a clone sound exactly once. Being
    // non-spatial, it is heard the same wherever the clone is placed.
    for (auto& c : cases) {
        Object* tpl = rt.load(c.path);
        ASSERT_NE(tpl, nullptr) << c.path;
        auto* src = tpl->get<audio::AudioSource>();
        ASSERT_NE(src, nullptr);
        EXPECT_EQ(src->clip, c.clip);
        EXPECT_TRUE(src->play_on_start);
        EXPECT_FALSE(src->loop);
        EXPECT_FALSE(src->spatial);
    }
}
