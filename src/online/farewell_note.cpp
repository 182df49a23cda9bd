/*
 * Shows the shared farewell word on start and clears it only on destroy, hiding the panel when the
 * word is empty.
 */
#include "online/farewell_note.h"

#include "hud/hud_services.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"

namespace quellmir::online {

void FarewellNote::on_start() {
    const std::string& why = runtime().service<hud::HudServices>().farewell;
    if (auto* t = text.get()) t->text = why;
    panel.set_active(!why.empty());
}

void FarewellNote::on_destroy() { runtime().service<hud::HudServices>().farewell.clear(); }

}  // namespace quellmir::online
