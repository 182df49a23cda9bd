#pragma once
// The one place that includes the coroutine header: the browser build's compiler ships only
// the experimental one, so its names are brought into std there.
#if __has_include(<coroutine>) && !defined(__EMSCRIPTEN__)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
