/*
 * Appends sent values to a list or walks a cursor along received ones; both directions report
 * misuse through fail(), whose latch stops further reads.
 */
#include "platform/net/stream.h"

#include "platform/log/log.h"

namespace quellmir::platform::net {

void Stream::send_value(Value v) {
    if (writing_)
        written_.push_back(std::move(v));
    else
        fail("a reading stream cannot send");
}

const Value* Stream::next(ValueType want) {
    if (failed_) return nullptr;
    if (writing_) {
        fail("a writing stream cannot receive");
        return nullptr;
    }
    // Positions count from zero: a fourth read of a three-value update reports value 3, ended
    // after 3 values.
    if (!in_ || pos_ >= in_->size()) {
        fail("expected " + std::string(type_name(want)) + " at value " + std::to_string(pos_) +
             " but the update ended after " + std::to_string(pos_) + " values");
        return nullptr;
    }
    const Value& v = (*in_)[pos_];
    if (type_of(v) != want) {
        fail("expected " + std::string(type_name(want)) + " at value " + std::to_string(pos_) + " but got " +
             std::string(type_name(type_of(v))));
        return nullptr;
    }
    // The cursor moves only on a type match; the returned pointer aims into the caller's values,
    // which must outlive its use.
    ++pos_;
    return &v;
}

std::optional<Value> Stream::receive_value() {
    if (failed_ || writing_ || !in_ || pos_ >= in_->size()) {
        if (!failed_) fail("read past the end of the update at value " + std::to_string(pos_));
        return std::nullopt;
    }
    return (*in_)[pos_++];
}

void Stream::fail(std::string what) {
    // Only the first failure is kept and logged, so one mismatch does not produce a line per
    // remaining field.
    if (failed_) return;
    failed_ = true;
    error_ = std::move(what);
    log::error("net: protocol error in a state stream" +
               (context_.empty() ? std::string() : " (" + context_ + ")") + ": " + error_ +
               "; the rest of this update is ignored");
}

}  // namespace quellmir::platform::net
