/*
 * Runs the room browser as a chain of network events. Starting up connects, reaching the master
 * joins the lobby, joining the lobby hides the overlay, and each room list rebuilds the rows. A
 * clicked row asks to join its room, a refused join turns into a creation under the same name, and
 * entering a room loads the game scene. A lost connection leads back to the start of the chain, at
 * once or after a pause. name_sv and join_name_room carry the chosen region and room from one
 * event to the next.
 */
#include "online/Rm_Lobby.h"

#include <string>

#include "online/game_lobby.h"
#include "online/online_settings.h"
#include "player_name/player_name.h"
#include "platform/log/log.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"

namespace quellmir {

namespace net = platform::net;
using platform::log::debug;
using platform::scene::Object;

namespace {

constexpr const char* kStartRegion = "eu";

// Serves as the row's object name, its label and the name of the room joined, so all three must
// stay the same string.
std::string row_name(int n) { return "ch" + std::to_string(n); }

platform::ui::Text* text_of(Object* row, size_t child) {
    Object* c = row ? row->child(child) : nullptr;
    return c ? c->get<platform::ui::Text>() : nullptr;
}

std::string failure_line(const char* event, net::ErrorCode code, const std::string& message) {
    return std::string(event) + ":" + std::to_string(static_cast<int32_t>(code)) + ":" +
           platform::log::sample(message, 200);
}

}  // namespace

Rm_Lobby::Rm_Lobby() : _defaultLobby(online::game_lobby()) {}

void Rm_Lobby::on_create() { net::network(runtime()).add_listener(*this); }

void Rm_Lobby::on_start() {
    name_sv = kStartRegion;
    show_region();
    connect_or_join();
}

void Rm_Lobby::show_region() {
    if (auto* t = txt_sv.get()) t->text = "server:" + name_sv;
    panel_connect.set_active(true);
}

// With a connection already open there is no master event to wait for, so the lobby is joined
// directly. Otherwise on_connected_to_master does it later. The region must be in the settings
// before connecting.
void Rm_Lobby::connect_or_join() {
    net::Network& n = net::network(runtime());
    if (n.is_connected()) {
        n.join_lobby(_defaultLobby);
        return;
    }
    n.settings().fixed_region = name_sv;
    n.connect_using_settings();
}

// Cancelling first matters when this is called while a retry is waiting; otherwise that retry
// would still fire later and start a second attempt.
void Rm_Lobby::reconnect() {
    cancel("reconnect");
    show_region();
    connect_or_join();
}

// Does not connect by itself: on_disconnected calls reconnect(), which reads name_sv again. The
// new region must therefore be stored before disconnect().
void Rm_Lobby::btnSV(const std::string& code) {
    name_sv = code;
    panel_connect.set_active(true);
    net::Network& n = net::network(runtime());
    n.settings().fixed_region = name_sv;
    // The disconnected event reconnects, to the new region.
    n.disconnect();
}

void Rm_Lobby::btnCreateRoom() {
    net::network(runtime()).create_room(join_name_room, online::game_room_options(), _defaultLobby);
}

void Rm_Lobby::ReLobby() { net::network(runtime()).join_lobby(_defaultLobby); }

void Rm_Lobby::join_row(int n) { JoinNamed(row_name(n)); }

bool Rm_Lobby::JoinNamed(const std::string& name) {
    // Stored before the join because on_join_room_failed creates the room from this field.
    join_name_room = name;
    return net::network(runtime()).join_room(join_name_room);
}

void Rm_Lobby::show_unreachable() {
    const std::string& address = runtime().service<online::OnlineSettings>().server_for(name_sv);
    if (auto* t = txt_con.get()) {
        // Only the first failure of an outage saves the overlay's text. On the second, txt_con
        // already holds the notice, and saving that would lose the text to be restored.
        if (!unreachable_) connect_text_ = t->text;
        t->text = online::unreachable_notice(runtime().service<online::OnlineSettings>(), name_sv);
    }
    // One line per outage, not one per attempt.
    if (!unreachable_)
        platform::log::error("Rm_Lobby: cannot reach the room server at " + platform::log::sample(address, 200) +
                             " (region " + platform::log::sample(name_sv) + "); trying again every " +
                             std::to_string(static_cast<int>(kRetryUnreachableS)) + " s");
    // Set last, since both checks above need the value from before this failure.
    unreachable_ = true;
}

// Throws the shown rows away and builds them anew, then fills in the counts. A room absent from
// this list shows 0/20, even if the previous list had players in it. If the content or the
// template is missing, the old rows stay.
void Rm_Lobby::UpdateRoom(const std::vector<net::RoomInfo>& rooms) {
    Object* content = scollview ? scollview->content.get() : nullptr;
    Object* row_template = perfab_btnJoin.get();
    if (!content || !row_template) {
        platform::log::error("Rm_Lobby: the room list needs scollview with a content and perfab_btnJoin");
        return;
    }
    // The row template may live inside the content, inactive: it stays.
    std::vector<Object*> old = content->children();
    for (Object* c : old)
        if (c->active_self()) runtime().destroy(c);
    rows_.clear();

    // The click handlers hold this reference rather than a bare pointer, so a click arriving after
    // the lobby is gone does nothing. Each handler also keeps its own copy of n.
    platform::scene::Ref<Rm_Lobby> self(this);
    for (int n = 1; n <= kRows; ++n) {
        Object& row = runtime().clone(*row_template, content);
        row.set_active(true);
        row.name = row_name(n);
        if (auto* t = text_of(&row, 0)) t->text = row_name(n);
        if (auto* t = text_of(&row, 1)) t->text = "0/20";
        rows_.emplace_back(&row);
        if (auto* b = row.get<platform::ui::Button>()) {
            b->add_listener([self, n] {
                if (Rm_Lobby* lobby = self.get()) lobby->join_row(n);
            });
        }
    }
    // Matches by the label shown in child 0, so changing the label's wording would leave the
    // counts at zero. A room "ch3" with 5 players turns the third row into "5/20"; a name outside
    // ch1 to ch20 is skipped. The 20 is fixed text, neither kRows nor a limit read from the room.
    for (const net::RoomInfo& room : rooms) {
        debug(room.name);
        for (auto& ref : rows_) {
            auto* name = text_of(ref.get(), 0);
            if (!name || name->text != room.name) continue;
            if (auto* count = text_of(ref.get(), 1)) count->text = std::to_string(room.player_count) + "/20";
            break;
        }
    }
}

// ---- events ---------------------------------------------------------------------------------

void Rm_Lobby::on_connected_to_master() {
    debug("on_connected_to_master");
    if (unreachable_) {
        unreachable_ = false;
        if (auto* t = txt_con.get()) t->text = connect_text_;
        platform::log::error("Rm_Lobby: the room server answers again");
    }
    net::Network& n = net::network(runtime());
    n.join_lobby(_defaultLobby);
    n.set_nickname(online::stored_name(runtime().service<platform::prefs::Prefs>()));
}

void Rm_Lobby::on_joined_lobby() {
    debug("on_joined_lobby");
    panel_connect.set_active(false);
}

void Rm_Lobby::on_room_list_update(const std::vector<net::RoomInfo>& rooms) {
    debug("on_room_list_update Main");
    UpdateRoom(rooms);
}

void Rm_Lobby::on_joined_room() { net::network(runtime()).load_level(online::kGameScene); }

// Every failure code leads to the creation attempt; the code itself is only logged.
void Rm_Lobby::on_join_room_failed(net::ErrorCode code, const std::string& message) {
    debug(failure_line("on_join_room_failed", code, message));
    btnCreateRoom();
}

// Only a failed connect waits before the next attempt; any other cause reconnects at once. The
// waiting retry reads name_sv when it fires, so a region picked meanwhile is the one tried.
void Rm_Lobby::on_disconnected(net::DisconnectCause cause) {
    debug("on_disconnected");
    if (cause == net::DisconnectCause::ConnectFailed) {
        show_region();
        show_unreachable();
        after("reconnect", kRetryUnreachableS, [this] { reconnect(); });
        return;
    }
    reconnect();
}

void Rm_Lobby::on_connected() { debug("on_connected"); }
void Rm_Lobby::on_left_lobby() { debug("on_left_lobby"); }
void Rm_Lobby::on_created_room() { debug("on_created_room"); }
void Rm_Lobby::on_create_room_failed(net::ErrorCode, const std::string&) { debug("on_create_room_failed"); }
void Rm_Lobby::on_join_random_failed(net::ErrorCode, const std::string&) { debug("on_join_random_failed"); }
void Rm_Lobby::on_left_room() { debug("on_left_room"); }
void Rm_Lobby::on_player_entered_room(const net::Player&) { debug("on_player_entered_room"); }
void Rm_Lobby::on_player_left_room(const net::Player&) { debug("on_player_left_room"); }
void Rm_Lobby::on_player_properties_changed(const net::Player&) { debug("on_player_properties_changed"); }
void Rm_Lobby::on_master_client_switched(const net::Player&) { debug("on_master_client_switched"); }

}  // namespace quellmir
