// The ordinary ends of a connection, in one list for both sessions.
#include "server/session_stream.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <string>

#include "server/log.h"

namespace chidon::server {

bool is_expected_close(const boost::beast::error_code& ec) {
  return ec == boost::beast::http::error::end_of_stream || ec == boost::beast::error::timeout ||
         ec == boost::asio::error::connection_reset || ec == boost::asio::error::eof ||
         ec == boost::asio::ssl::error::stream_truncated;
}

bool fail(const boost::beast::error_code& ec, std::string_view what) {
  if (is_expected_close(ec)) return false;
  log_line(std::string(what) + ": " + ec.message());
  return true;
}

}  // namespace chidon::server
