#pragma once
// The room chat's part of the game room's interface. Either wire the chat onto holders the
// HUD layout already made, or let build_chat_panel make them too:
//
//   content::build_chat(rt, *hud.chat_lines, *hud.chat_input);   // in the "rm_game" builder
//   content::build_chat_panel(rt, canvas);                      // a scene without the HUD's holders
//
// Call either from a scene builder (inside a Runtime::Batch), so the chat's creation, which
// binds the "Chat" call, runs after its fields are set.
#include "platform/scene/object.h"

namespace quellmir {
class Chat_Game;
}
namespace quellmir::platform::ui {
class InputField;
}

namespace quellmir::content {

struct ChatPanel {
    Chat_Game* chat = nullptr;                         // on "Chat_Game", a networked scene object
    platform::scene::Object* lines = nullptr;          // "panel_Chat": shown lines, newest first
    platform::ui::InputField* input = nullptr;         // "inputMess"
    platform::scene::Object* line_template = nullptr;  // "Text_Mess", inactive, inside the lines
};

// Makes the networked Chat_Game object, the line template inside `panel_Chat`, and binds the
// end of a line in `inputMess` (Return) to Chat_Game::Set_Input.
ChatPanel build_chat(platform::scene::Runtime& rt, platform::scene::Object& panel_Chat,
                     platform::ui::InputField& inputMess);

// The same with its own holders at the bottom left of a screen-space canvas: 15 lines above a
// one-line input field.
ChatPanel build_chat_panel(platform::scene::Runtime& rt, platform::scene::Object& canvas);

}  // namespace quellmir::content
