#pragma once
// Calls into the web page that hosts a browser build. The game reads no result from any call.
// Outside a browser the calls do nothing; every call is kept in a short record so tests and
// the debug overlay can see what the game asked of the page.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quellmir::platform::hostpage {

struct Call {
    enum class Kind { Function, Script };
    Kind kind;
    std::string name;               // function name, or the script text
    std::vector<std::string> args;  // string arguments of a function call
    bool operator==(const Call&) const = default;
};

// How a call reaches a page; the browser build installs one, elsewhere there is none.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void call_function(const std::string& name, const std::vector<std::string>& args) = 0;
    virtual void eval_script(const std::string& script) = 0;
};

class HostPage {
public:
    static constexpr size_t kRecordSize = 64;

    void call_function(const std::string& name, std::vector<std::string> args = {});
    void eval_script(const std::string& script);

    void set_backend(std::unique_ptr<Backend> b) { backend_ = std::move(b); }
    bool in_browser() const { return backend_ != nullptr; }

    const std::deque<Call>& record() const { return record_; }
    void clear_record() { record_.clear(); }

    // Entries the page may call by name (e.g. "videocompleted"); registered by components.
    void set_entry(const std::string& name, std::function<void()> fn);
    void clear_entry(const std::string& name);
    // Runs a page-invoked entry; false when none has that name.
    bool invoke_entry(const std::string& name);

private:
    void keep(Call c);
    std::unique_ptr<Backend> backend_;
    std::deque<Call> record_;
    std::vector<std::pair<std::string, std::function<void()>>> entries_;
};

}  // namespace quellmir::platform::hostpage
