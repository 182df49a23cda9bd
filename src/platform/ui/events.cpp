/*
 * Names pointer events and runs the handlers stored in an EventTrigger, whose overrides all funnel
 * into one private loop.
 */
#include "platform/ui/events.h"

#include <exception>
#include <string>

#include "platform/log/log.h"

namespace quellmir::platform::ui {

const char* pointer_event_name(PointerEvent e) {
    switch (e) {
        case kPointerEnter: return "OnPointerEnter";
        case kPointerExit: return "OnPointerExit";
        case kPointerDown: return "OnPointerDown";
        case kPointerUp: return "OnPointerUp";
        case kPointerClick: return "OnPointerClick";
        case kBeginDrag: return "OnBeginDrag";
        case kDrag: return "OnDrag";
        case kDrop: return "OnDrop";
        case kEndDrag: return "OnEndDrag";
        case kScroll: return "OnScroll";
    }
    return "OnPointerEvent";
}

uint32_t EventTrigger::handled_events() const {
    uint32_t bits = 0;
    // An entry with an empty function sets no bit, so on its own it does not make this object a
    // receiver of the event.
    for (auto& [e, h] : handlers)
        if (h) bits |= e;
    return bits;
}

void EventTrigger::run(PointerEvent e, PointerEventData& d) {
    // Index loop over a copy of the size: a handler may add handlers, which wait for the next event.
    size_t n = handlers.size();
    for (size_t i = 0; i < n && i < handlers.size(); ++i) {
        if (handlers[i].first != e || !handlers[i].second) continue;
        // The copy keeps the callable alive while it runs, since a handler that adds to the list
        // can reallocate it.
        auto h = handlers[i].second;
        h(d);
    }
}

}  // namespace quellmir::platform::ui
