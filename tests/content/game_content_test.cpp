// Everything the game's content defines, as the desktop client meets it: each template shows
// something (a mesh or an interface graphic) or is heard (a sound source), unless it is one of
// the few that are pure data or logic by design; each scene of the flow is there.
#include "content/game_content.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/audio/audio_source.h"
#include "platform/log/log.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"

namespace quellmir::content {
namespace {

// Templates nobody sees: catalogues and controllers.
const std::set<std::string> kInvisibleByDesign{"Scr_GameData"};

TEST(GameContent, EveryTemplateShowsOrSoundsSomething) {
    platform::log::set_quiet(true);
    define_game_content();
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    auto paths = platform::scene::template_paths();
    ASSERT_GT(paths.size(), 50u) << "the item catalogue alone has more";
    for (const std::string& path : paths) {
        platform::Object* tpl = rt.load(path);
        ASSERT_NE(tpl, nullptr) << path;
        bool meshes = !tpl->get_all_in_children<platform::MeshRenderer>(true).empty();
        bool graphics = !tpl->get_all_in_children<platform::ui::Graphic>(true).empty() ||
                        !tpl->get_all_in_children<platform::audio::AudioSource>(true).empty();
        if (kInvisibleByDesign.count(path))
            EXPECT_FALSE(meshes || graphics) << path << " is seen or heard after all: take it off the list";
        else
            EXPECT_TRUE(meshes || graphics) << path << " would be drawn as nothing";
    }
    for (const char* scene : {"splash", "room_name", "room_lobby", "rm_game"})
        EXPECT_TRUE(platform::scene::has_scene(scene)) << scene;
    platform::log::set_quiet(false);
}

}  // namespace
}  // namespace quellmir::content
