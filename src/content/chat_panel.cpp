/*
 * Builds the chat controller, a hidden line template and the link from the input field to the
 * controller. One builder works on a holder and field it is given; the other lays out its own and
 * then hands them to the first, so the wiring exists once. The listener ignores the submitted
 * string, since Set_Input takes no argument.
 */
#include "content/chat_panel.h"

#include "content/scene_view_ids.h"
#include "online/Chat_Game.h"
#include "platform/net/net_view.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"

namespace quellmir::content {

namespace b = platform::ui::build;
using platform::scene::Object;
using platform::scene::Runtime;

namespace {

constexpr float kLineHeight = 18;

}  // namespace

ChatPanel build_chat(Runtime& rt, Object& panel_Chat, platform::ui::InputField& inputMess) {
    Runtime::Scope scope(rt);
    Runtime::Batch batch(rt);
    ChatPanel out;

    // One line: a left-aligned text that layout groups stack by its height.
    auto& line = b::text(panel_Chat, "Text_Mess", "", 16, platform::ui::TextAlign::MiddleLeft);
    // Its own height, not its holder's: a stretched line would fill the holder and push the
    // older ones below the input field.
    b::fixed(line.object(), b::kTopLeft, {0, 0}, {400, kLineHeight});
    line.object().set_active(false);

    Object& root = rt.create("Chat_Game");
    auto& view = root.add<platform::net::NetView>();
    view.view_id = kChatViewId;
    auto& chat = root.add<Chat_Game>();
    chat.panel_Chat = &panel_Chat;
    chat.inputMess = &inputMess;
    chat.Text_Mess = &line.object();

    // The listener belongs to the input field, so it holds a Ref and looks the controller up at
    // each submit; once the controller is gone, Return does nothing.
    platform::scene::Ref<Chat_Game> self(&chat);
    inputMess.on_submit.emplace_back([self](const std::string&) {
        if (Chat_Game* c = self.get()) c->Set_Input();
    });

    out.chat = &chat;
    out.lines = &panel_Chat;
    out.input = &inputMess;
    out.line_template = &line.object();
    return out;
}

ChatPanel build_chat_panel(Runtime& rt, Object& canvas) {
    Runtime::Scope scope(rt);
    Runtime::Batch batch(rt);
    Object& holder = b::node(canvas, "Panel_ChatHolder");
    // Each line takes its height plus the spacing of 2 set below, so 15 lines need 48 + 20 * 15 =
    // 348. The 48 at the bottom is the field's 40 and a gap of 8.
    b::fixed(holder, b::kBottomLeft, {12, 12}, {420, 48 + (kLineHeight + 2) * Chat_Game::kMaxLines});
    Object& lines = b::node(holder, "panel_Chat");
    b::stretch(lines, {0, 0}, {1, 1}, {0, 48}, {0, 0});
    auto& stack = lines.add<platform::ui::VerticalLayoutGroup>();
    stack.spacing = 2;
    auto& input = b::input_field(holder, "inputMess", "Press Return to chat");
    b::stretch(input.object(), {0, 0}, {1, 0}, {0, 0}, {0, 40});
    return build_chat(rt, lines, input);
}

}  // namespace quellmir::content
