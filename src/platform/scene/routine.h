#pragma once
// Timed routines: C++20 coroutines that wait a number of seconds (or one frame) and resume on
// the main thread in step 4 of the tick. Waits keep phase: a routine that waits 0.05 s sixty
// times resumes for the last time at exactly 3 s of game time, whatever the frame rate, because
// each wait counts from when the previous one was due, not from the late frame that noticed it.
//
//   platform::Routine Inventory::SaveGame() {
//       for (int i = 0; i < 60; ++i) { store(i); co_await platform::wait_seconds(0.05); }
//   }
//   start_routine(SaveGame());
#include <utility>

#include "platform/scene/coroutine.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::scene {

class Runtime;

class Routine {
public:
    struct promise_type {
        double logical_now = 0;  // game time this routine believes it is (the due time of its last wait)
        double wake_at = 0;
        bool wait_frame = false;  // waiting for the next frame rather than a time
        uint64_t suspended_frame = 0;
        Runtime* rt = nullptr;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using handle_type = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(handle_type h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }

    handle_type release() { return std::exchange(h_, {}); }

private:
    handle_type h_{};
};

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    // A wait of zero or less waits one frame, so a loop of such waits cannot spin in one frame.
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) const noexcept;
    void await_resume() const noexcept {}
};

inline WaitSeconds wait_seconds(double s) { return WaitSeconds{s}; }
inline WaitFrame next_frame() { return WaitFrame{}; }

}  // namespace quellmir::platform::scene
