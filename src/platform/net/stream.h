#pragma once
// One state-stream update of one observed component. On the owner the network hands each
// observed component a writing stream and the component sends its fields in a fixed order;
// on every other peer it hands a reading stream with the values the owner sent, in that order.
//
// Reading a value of another type than the next one sent (or reading past the end) is a
// protocol error: the read returns none, the stream logs the error once and fails, and every
// later read of this update fails too, so the fields not yet read keep their values.
#include <optional>
#include <string>
#include <string_view>

#include "platform/protocol/value.h"

namespace quellmir::platform::net {

class Stream {
public:
    // A writing stream collects what the component sends.
    static Stream writer() { return Stream(true, nullptr, {}); }
    // A reading stream over values received from the owner. `context` names the view and
    // component in the error line ("view 1001 component 0").
    static Stream reader(const Values& values, std::string context = {}) {
        return Stream(false, &values, std::move(context));
    }

    bool is_writing() const { return writing_; }
    bool is_reading() const { return !writing_; }

    // Writing. A double argument does not compile on purpose: say float.
    void send(bool v) { put(v); }
    void send(int32_t v) { put(v); }
    void send(float v) { put(v); }
    void send(const char* v) { put(std::string(v)); }
    void send(std::string_view v) { put(std::string(v)); }
    void send(const std::string& v) { put(v); }
    void send(const Vec3& v) { put(v); }
    void send(const Quat& v) { put(v); }
    void send_value(Value v);

    // Reading: the next value when it is a T; otherwise none and the stream fails.
    template <class T>
    std::optional<T> receive() {
        const Value* v = next(value_type_of<T>());
        if (!v) return std::nullopt;
        return std::get<T>(*v);
    }
    // The next value whatever its type (none past the end).
    std::optional<Value> receive_value();

    // Both directions in one call: the owner sends v, a reader overwrites v with the next
    // value. Returns false on a protocol error, leaving v unchanged.
    template <class T>
    bool serialize(T& v) {
        if (writing_) {
            put(v);
            return true;
        }
        if (auto r = receive<T>()) {
            v = *r;
            return true;
        }
        return false;
    }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    size_t count() const { return writing_ ? written_.size() : (in_ ? in_->size() : 0); }
    size_t remaining() const { return writing_ ? 0 : count() - pos_; }
    const Values& written() const { return written_; }
    Values take_written() { return std::move(written_); }

private:
    Stream(bool writing, const Values* in, std::string context)
        : writing_(writing), in_(in), context_(std::move(context)) {}
    template <class T>
    void put(T v) {
        if (writing_)
            written_.emplace_back(std::move(v));
        else
            fail("a reading stream cannot send");
    }
    const Value* next(ValueType want);
    void fail(std::string what);

    bool writing_;
    const Values* in_;
    std::string context_;
    size_t pos_ = 0;
    Values written_;
    bool failed_ = false;
    std::string error_;
};

}  // namespace quellmir::platform::net

namespace quellmir::platform {
using net::Stream;
}
