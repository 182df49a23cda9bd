#include "online/Chat_Game.h"

#include "items/Inventory.h"
#include "items/Scr_GameData.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input_field.h"

namespace quellmir {

namespace net = platform::net;
using platform::scene::Object;

namespace {

constexpr const char* kChatCall = "Chat";
constexpr const char* kChatWord = "vortwin";

}  // namespace

Chat_Game* Chat_Game::In() { return platform::scene::instance<Chat_Game>(); }

void Chat_Game::on_create() {
    runtime().set_instance(this);
    if (auto* view = net::net_view(*this)) {
        view->bind(kChatCall, this, &Chat_Game::Chat);
    } else {
        platform::log::error("Chat_Game: its object has no NetView; chat lines cannot travel");
    }
}

void Chat_Game::on_frame() {
    // The Return that ends a line also lands here, so the field is ready for the next one.
    if (runtime().service<platform::input::Input>().key_down(platform::input::Key::Return))
        if (auto* field = inputMess.get()) field->activate();
}

void Chat_Game::Set_Input() {
    platform::ui::InputField* field = inputMess.get();
    if (!field) return;
    const std::string text = field->text;
    if (text == kChatWord) {
        Scr_GameData* data = Scr_GameData::In();
        Inventory* inv = Inventory::In();
        if (data && inv) {
            // A copy: adding may not touch the catalogue, but the walk must not depend on it.
            std::vector<TypeGame::ItemID> ids;
            for (auto& [id, entry] : data->itemData) ids.push_back(id);
            for (TypeGame::ItemID id : ids) inv->addItem(id, kChatWordCount);
        }
        return;
    }
    net::Network& n = net::network(runtime());
    if (n.in_room() && !text.empty()) {
        if (auto* view = net::net_view(*this)) view->call(kChatCall, net::CallTarget::All, {text});
    }
    field->set_text("");
}

void Chat_Game::Chat(const std::string& newLine, const net::CallInfo& mi) {
    Object* panel = panel_Chat.get();
    Object* line_template = Text_Mess.get();
    if (!panel || !line_template) return;
    const std::string name = mi.sender && !mi.sender->nickname.empty() ? mi.sender->nickname : std::string();
    Object& line = runtime().clone(*line_template, panel);
    if (auto* t = line.get_in_children<platform::ui::Text>(true)) t->text = name + ":" + newLine;
    line.set_active(true);
    line.set_sibling_index(0);
    // One removal per line; an inactive child (the line template kept in the panel) stays.
    if (panel->child_count() > kMaxLines) {
        Object* sixteenth = panel->child(kMaxLines);
        if (sixteenth && sixteenth->active_self()) runtime().destroy(sixteenth);
    }
}

}  // namespace quellmir
