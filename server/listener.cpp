// Names of connections for log lines, which the listeners' callers and both sessions write.
#include "server/listener.h"

namespace chidon::server {

std::string remote_name(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const boost::asio::ip::tcp::endpoint end = socket.remote_endpoint(ec);
  if (ec) return "?";
  return end.address().to_string() + ":" + std::to_string(end.port());
}

}  // namespace chidon::server
