#pragma once
// The name scene's controller: shows the stored player name for editing, stores every edit,
// and leads on to the lobby. Every third press of the lobby button on a device also asks the
// host page for a video advert; the page may call videocompleted by name when it has shown one.
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class InputField;
}

namespace quellmir {

class Rm_Name : public platform::scene::Component {
public:
    platform::scene::Ref<platform::ui::InputField> inputName;

    // Bound to the name field: stores its text as the name, whatever it is (empty too).
    void SetName(const platform::ui::InputField& field);
    // Bound to the lobby button.
    void btnLobby();
    // For the host page, by the entry name "videocompleted".
    void videocompleted();

    void on_create() override;
    void on_start() override;
    void on_destroy() override;
};

}  // namespace quellmir
