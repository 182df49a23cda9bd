/*
 * Moves the preference text between C++ and window.localStorage in Emscripten builds, with small
 * JavaScript functions doing the storage access. load() decodes the fetched text and, when
 * decode() reports any fault, moves the raw text to a second key while still returning the entries
 * that survived. In other builds load() yields nothing and save() reports false.
 */
#include "platform/prefs/local_storage_backend.h"

#include "platform/log/log.h"
#include "platform/prefs/text_format.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdlib>

// clang-format off
EM_JS(char*, qm_storage_get, (const char* key), {
    try {
        var v = window.localStorage.getItem(UTF8ToString(key));
        if (v === null) return 0;
        // lengthBytesUTF8 leaves out the terminating zero, hence the extra byte. The buffer lives
        // on the C heap and belongs to the caller, so load() must free it.
        var n = lengthBytesUTF8(v) + 1;
        var p = _malloc(n);
        stringToUTF8(v, p, n);
        return p;
    } catch (e) { return 0; }
});
EM_JS(int, qm_storage_set, (const char* key, const char* value), {
    try { window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value)); return 1; }
    catch (e) { return 0; }
});
EM_JS(int, qm_storage_set_aside, (const char* key, const char* aside), {
    try {
        var s = window.localStorage;
        var v = s.getItem(UTF8ToString(key));
        // Copy first, remove second: if setItem throws, the catch skips removeItem and the
        // original value stays under its key.
        if (v !== null) s.setItem(UTF8ToString(aside), v);
        s.removeItem(UTF8ToString(key));
        return 1;
    } catch (e) { return 0; }
});
// clang-format on
#endif

namespace quellmir::platform::prefs {

#ifdef __EMSCRIPTEN__
Entries LocalStorageBackend::load() {
    char* raw = qm_storage_get(key_.c_str());
    // Null covers both an absent key and storage that threw, so neither is logged here.
    if (!raw) return {};
    std::string text(raw);
    std::free(raw);
    DecodeResult r = decode(text);
    if (r.ok()) return r.entries;
    log::error("prefs: stored preferences are damaged (" + r.error + "); kept aside as " + key_ +
               ".damaged, keeping the " + std::to_string(r.entries.size()) + " entries that read well");
    qm_storage_set_aside(key_.c_str(), (key_ + ".damaged").c_str());
    return std::move(r.entries);
}

bool LocalStorageBackend::save(const Entries& entries) {
    if (qm_storage_set(key_.c_str(), encode(entries).c_str())) return true;
    log::error("prefs: the page's storage refused the preferences (full or blocked)");
    last_error_ = "the browser's storage for this page is full or blocked";
    return false;
}
#else
// Outside a browser there is no page storage: nothing is kept.
Entries LocalStorageBackend::load() { return {}; }
bool LocalStorageBackend::save(const Entries&) { return false; }
#endif

}  // namespace quellmir::platform::prefs
