/*
 * Edits the UTF-8 text of an input field and reports changes, submits and the end of an edit to
 * handlers. Insertion and backspace each build a new string and pass it to set_text, which stores
 * it and runs on_value_changed. Focus is held by the EventSystem, which the field joins on enable
 * and which activation and deactivation go through.
 */
#include "platform/ui/input_field.h"

#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"

namespace quellmir::platform::ui {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t code_points(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += !is_continuation(c);
    return n;
}

void run(const std::vector<InputField::TextHandler>& handlers, const std::string& text) {
    auto copy = handlers;  // a handler may change the list
    for (auto& h : copy)
        if (h) h(text);
}

}  // namespace

bool InputField::is_focused() const {
    if (!is_live()) return false;
    auto* es = runtime().find_service<EventSystem>();
    return es && es->focused() == this;
}

void InputField::activate() {
    if (!is_live() || !interactable) return;
    runtime().service<EventSystem>().set_focus(this);
}

void InputField::deactivate() {
    if (is_focused()) runtime().service<EventSystem>().clear_focus();
}

void InputField::end_edit_() { run(on_end_edit, text); }

void InputField::set_text(std::string t) {
    // Unchanged text notifies nobody, for instance when a limit rejected the whole insertion.
    if (t == text) return;
    text = std::move(t);
    run(on_value_changed, text);
}

void InputField::insert(std::string_view utf8) {
    std::string t = text;
    // Whole code points only, so a limit never cuts a character in half.
    size_t have = code_points(t);
    size_t i = 0;
    while (i < utf8.size()) {
        size_t len = 1;
        while (i + len < utf8.size() && is_continuation(utf8[i + len])) ++len;
        // A limit of 0 means no limit. With byte_limit 4 and "abc" stored, a two-byte character
        // gives 3 + 2 > 4, so it and everything after it are dropped.
        if (character_limit && have >= character_limit) break;
        if (byte_limit && t.size() + len > byte_limit) break;
        t.append(utf8.substr(i, len));
        ++have;
        i += len;
    }
    set_text(std::move(t));
}

void InputField::backspace() {
    if (text.empty()) return;
    std::string t = text;
    // For bytes 61 C3 A9, end moves from 2 to 1 and the erase leaves 61.
    size_t end = t.size() - 1;
    while (end > 0 && is_continuation(t[end])) --end;
    t.erase(end);
    set_text(std::move(t));
}

void InputField::submit() {
    if (!is_focused()) return;
    // Handlers run while the field still has focus; deactivate checks again because one may have
    // moved it.
    run(on_submit, text);
    deactivate();
}

void InputField::sync_visuals() {
    if (auto* t = text_component.get_component<Text>()) t->text = text;
    placeholder.set_active(text.empty() && !is_focused());
}

// Does not depend on interactable, so a disabled field still takes the press and activate ignores
// it.
uint32_t InputField::handled_events() const { return kPointerDown | kPointerClick; }

void InputField::on_pointer_down(PointerEventData&) { activate(); }

void InputField::on_enable() { runtime().service<EventSystem>().add(this); }
void InputField::on_disable() {
    if (auto* es = runtime().find_service<EventSystem>()) es->remove(this);
}

}  // namespace quellmir::platform::ui
