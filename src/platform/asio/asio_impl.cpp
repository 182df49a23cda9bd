// The one translation unit that compiles the Asio and Beast sources. Everything else that
// uses them includes their headers with separate compilation on and links this library,
// which keeps the heavy template code out of every other file.
#include <utility>  // before Asio: g++ 12 needs std::exchange declared for asio's awaitable

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
