#pragma once
// The room browser of the lobby scene: connects to the chosen region, enters the game's lobby,
// shows the 20 fixed rooms ch1 to ch20 with their player counts, and joins (or, when it does
// not exist yet, creates) the room of a clicked row. Reconnects after every lost connection;
// a server that cannot be reached is said so on the overlay and tried again every
// kRetryUnreachableS. Local to each peer.
#include <string>
#include <vector>

#include "online/online_settings.h"
#include "platform/net/callbacks.h"
#include "platform/protocol/types.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class ScrollView;
class Text;
}  // namespace quellmir::platform::ui

namespace quellmir {

class Rm_Lobby : public platform::scene::Component, public platform::net::Callbacks {
public:
    static constexpr int kRows = 20;
    // A refused connection comes back at once; trying again at that pace would hammer a server
    // that is down (and every client's log) until it returns.
    static constexpr double kRetryUnreachableS = online::kUnreachableRetryS;

    platform::net::TypedLobby _defaultLobby;
    platform::scene::Ref<platform::ui::ScrollView> scollview;
    // One row: a button; child 0 a text with the room name, child 1 a text with the count.
    platform::scene::ObjectRef perfab_btnJoin;
    platform::scene::ObjectRef panel_connect;
    platform::scene::Ref<platform::ui::Text> txt_con;
    platform::scene::Ref<platform::ui::Text> txt_sv;
    std::string name_sv;
    std::string join_name_room;

    Rm_Lobby();

    // Bound to the region buttons.
    void btnSV(const std::string& code);
    // Creates the room of the row last clicked (the service names it before any click).
    void btnCreateRoom();
    void ReLobby();
    void reconnect();
    // Joins the room of this name, as a row's click does: the join, and when the room does not
    // exist yet its creation under that name. False when the service cannot try now.
    bool JoinNamed(const std::string& name);
    // The server has refused or not answered since the last connection to its master.
    bool server_unreachable() const { return unreachable_; }
    // Rebuilds the 20 rows from the room list.
    void UpdateRoom(const std::vector<platform::net::RoomInfo>& rooms);
    // The rows of the last rebuild, ch1 first.
    const std::vector<platform::scene::ObjectRef>& rows() const { return rows_; }

    void on_create() override;
    void on_start() override;

    void on_connected() override;
    void on_connected_to_master() override;
    void on_disconnected(platform::net::DisconnectCause cause) override;
    void on_joined_lobby() override;
    void on_left_lobby() override;
    void on_room_list_update(const std::vector<platform::net::RoomInfo>& rooms) override;
    void on_created_room() override;
    void on_create_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_joined_room() override;
    void on_join_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_join_random_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_left_room() override;
    void on_player_entered_room(const platform::net::Player& p) override;
    void on_player_left_room(const platform::net::Player& p) override;
    void on_player_properties_changed(const platform::net::Player& p) override;
    void on_master_client_switched(const platform::net::Player& p) override;

private:
    void show_region();
    void connect_or_join();
    void join_row(int n);
    void show_unreachable();

    std::vector<platform::scene::ObjectRef> rows_;
    std::string connect_text_;  // the overlay's own text, shown again once the server answers
    bool unreachable_ = false;
};

}  // namespace quellmir
