/*
 * Carries calls from the program out to the browser page's JavaScript. Arguments are packed into
 * one JSON array text, which the JavaScript side parses and spreads over the named window
 * function, while a script crosses as plain text. Exceptions thrown on the page end in its console
 * and the caller gets no result.
 */
#include "app/web/web_host_page.h"

#include <emscripten.h>

#include <cstdio>

#include "platform/log/log.h"

// clang-format off
EM_JS(void, qm_page_call, (const char* name, const char* args_json), {
    var n = UTF8ToString(name);
    var f = window[n];
    if (typeof f !== 'function') { console.warn('quellmir: the page has no function ' + n); return; }
    try { f.apply(window, JSON.parse(UTF8ToString(args_json))); }
    catch (e) { console.error('quellmir: page function ' + n + ' failed', e); }
});
// The (0, eval) form is an indirect call, so the script runs in the page's global scope and cannot
// see this function's locals.
EM_JS(void, qm_page_eval, (const char* script), {
    try { (0, eval)(UTF8ToString(script)); }
    catch (e) { console.error('quellmir: page script failed', e); }
});
// clang-format on

namespace quellmir::app::web {
namespace {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // c is unsigned, so UTF-8 bytes from 0x80 up fail this test and are copied
                // unchanged.
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

class PageBackend : public platform::hostpage::Backend {
public:
    void call_function(const std::string& name, const std::vector<std::string>& args) override {
        std::string json = "[";
        // Every argument reaches the page as a string: {"a", "7"} gives ["a","7"], and no
        // arguments give [].
        for (size_t i = 0; i < args.size(); ++i) json += (i ? "," : "") + json_string(args[i]);
        json += "]";
        qm_page_call(name.c_str(), json.c_str());
    }
    void eval_script(const std::string& script) override { qm_page_eval(script.c_str()); }
};

}  // namespace

std::unique_ptr<platform::hostpage::Backend> make_page_backend() { return std::make_unique<PageBackend>(); }

}  // namespace quellmir::app::web
