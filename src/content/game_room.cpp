#include "content/game_room.h"

#include "content/bot_templates.h"
#include "content/chat_panel.h"
#include "content/game_world.h"
#include "content/hud_layout.h"
#include "content/hud_world_widgets.h"
#include "content/item_catalogue.h"
#include "content/layers.h"
#include "content/player_template.h"
#include "platform/physics/types.h"
#include "platform/scene/camera.h"
#include "player/BtnLookPad.h"
#include "player/OrbitCameraRig.h"

namespace quellmir::content {

using platform::scene::Object;
using platform::scene::Runtime;

OrbitCameraRig& build_camera_rig(Runtime& rt) {
    Object& root = rt.create("CameraRig");
    // Where the first player of a room appears, so the first frames already show the camp.
    root.set_local_position(kCameraStart);
    Object& pivot = rt.create("Pivot", &root);
    pivot.set_local_position(kCameraPivot);
    Object& cam = rt.create("Main Camera", &pivot);
    cam.set_tag("MainCamera");
    cam.set_local_position(kCameraOffset);
    // Looking at the pivot: the player stands a little below the middle of the view, with the
    // ground ahead in sight.
    cam.set_local_rotation(look_rotation(-kCameraOffset));
    auto& camera = cam.add<platform::Camera>();
    camera.field_of_view_deg = 60;
    camera.far_clip = 600;  // the whole island from one shore to the other

    auto& rig = root.add<OrbitCameraRig>();
    // Following after the frame keeps the player steady on screen at any frame rate; close
    // behind it at 12 (a twelfth of the way per 1/144 s), so a running player never leaves
    // the middle of the view.
    rig.m_UpdateType = TargetFollowerBase::LateUpdate;
    rig.m_MoveSpeed = 12;
    rig.m_TurnSmoothing = 12;  // responsive, without the jerk of an instant turn
    rig.minDistance = kCameraNearest;
    rig.maxDistance = kCameraFarthest;
    // The cursor stays free: the mouse aims and clicks the interface; "Fire2" turns the view.
    rig.m_LockCursor = false;
    // Well beyond the near plane's half diagonal (0.12 m at 60 degrees): no trunk cuts into the view.
    rig.m_ClipRadius = 0.3f;
    rig.m_ViewBlockers = platform::physics::layer_mask(kViewBlockerLayer);
    // About a second to swing in behind a car after the view was turned by hand.
    rig.m_CarFollow = 3;
    return rig;
}

void build_game_room(Runtime& rt) {
    Runtime::Scope scope(rt);
    Runtime::Batch batch(rt);
    define_item_templates();
    define_player_template();

    // The HUD comes first: its creation decides the control scheme and the map size that
    // everything after it reads.
    Hud hud = build_hud(rt);
    if (hud.chat_lines && hud.chat_input) build_chat(rt, *hud.chat_lines, *hud.chat_input);
    World world = build_world(rt);
    // The bot director is the scene's own networked object: it exists before the room's bots
    // are delivered, so each one finds it as it is made.
    build_bot_director(rt, {world.sun ? world.sun->get<platform::Light>() : nullptr, hud.clock_text});
    build_world_widgets(hud);
    if (hud.look_pad) hud.look_pad->add<BtnLookPad>();
    // Before the player: the player makes itself the rig's target when it is created.
    build_camera_rig(rt);
    // Last: the connection controller spawns the local player as it is created, and the
    // score table lists the players.
    add_connect_and_table(rt, hud.score_rows);
}

void define_game_room_scene() {
    // The player's template is known before the scene is: another device's player may be
    // announced as soon as the room is joined.
    define_player_template();
    define_bot_templates();
    platform::scene::define_scene(kGameRoomScene, build_game_room);
}

}  // namespace quellmir::content
