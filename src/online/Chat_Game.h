#pragma once
// The room chat of the game room scene, a networked scene object: a finished line goes to
// every peer in the room as the call "Chat" (the sender runs its own copy at once), and each
// peer shows received lines newest first, at most 15. The chat word fills the local inventory
// instead of being sent. A scene-wide singleton.
#include <string>

#include "platform/protocol/types.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class InputField;
}

namespace quellmir {

class Chat_Game : public platform::scene::Component {
public:
    static constexpr size_t kMaxLines = 15;
    static constexpr int32_t kChatWordCount = 100;  // of every catalogue item

    platform::scene::ObjectRef panel_Chat;  // the shown lines, newest first
    platform::scene::Ref<platform::ui::InputField> inputMess;
    platform::scene::ObjectRef Text_Mess;  // one line: an object with a text; cloned per line

    static Chat_Game* In();

    // Bound to the input field's end of a line.
    void Set_Input();
    // The receiving end of "Chat"; mi names the sender as the service stamped it.
    void Chat(const std::string& newLine, const platform::net::CallInfo& mi);

    void on_create() override;
    void on_frame() override;
};

}  // namespace quellmir
