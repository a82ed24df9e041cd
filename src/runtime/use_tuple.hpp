#pragma once
// The completion token for awaiting an Asio operation as a tuple, error code first, instead of
// having a failure thrown.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace corvane
