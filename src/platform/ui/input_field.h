#pragma once
// A one-line text entry. It is being edited while it has the keyboard focus: a press on it or
// activate() gives the focus; Return submits and ends the edit, Escape ends it, a press
// elsewhere ends it. While it is being edited, typed characters go into `text`, and the game
// must not read the same keys as commands (the bag key, number keys).
#include <functional>
#include <string>
#include <vector>

#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/events.h"

namespace quellmir::platform::ui {

class InputField : public scene::Component, public PointerHandler {
public:
    using TextHandler = std::function<void(const std::string&)>;

    std::string text;
    size_t character_limit = 0;  // in characters (UTF-8 code points); 0 for none
    size_t byte_limit = 0;       // in bytes of UTF-8, for text a server limits so; 0 for none
    bool interactable = true;
    scene::ObjectRef text_component;  // a Text child that shows `text`
    scene::ObjectRef placeholder;     // shown while `text` is empty
    std::vector<TextHandler> on_value_changed;
    std::vector<TextHandler> on_submit;    // Return
    std::vector<TextHandler> on_end_edit;  // every end of an edit, after on_submit

    bool is_focused() const;
    bool is_being_edited() const { return is_focused(); }
    void activate();    // takes the keyboard focus
    void deactivate();  // ends the edit (on_end_edit) when it had the focus

    // Typing, as the event system delivers it while this field has the focus.
    void insert(std::string_view utf8);
    void backspace();
    void submit();
    void set_text(std::string t);  // runs on_value_changed when it changes

    void sync_visuals();

    uint32_t handled_events() const override;
    void on_pointer_down(PointerEventData&) override;
    void on_enable() override;
    void on_disable() override;

    // Used by the event system when the focus moves away.
    void end_edit_();
};

}  // namespace quellmir::platform::ui
