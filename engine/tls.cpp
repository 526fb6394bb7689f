// The client TLS context: TLS 1.2 at least, peers verified against the system's authorities,
// certificates a caller adds trusted as well.
#include "engine/tls.h"

#include <boost/asio/ip/address.hpp>
#include <mutex>

namespace engine::tls {

namespace ssl = boost::asio::ssl;

namespace {
std::mutex context_mutex;
}

ssl::context& client_context() {
  static ssl::context* const context = [] {
    auto* c = new ssl::context(ssl::context::tls_client);
    c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                   ssl::context::no_sslv3 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(c->native_handle(), TLS1_2_VERSION);
    c->set_verify_mode(ssl::verify_peer);
    boost::system::error_code ignored;  // no system store: only added authorities are trusted
    c->set_default_verify_paths(ignored);
    return c;
  }();
  return *context;
}

bool add_trusted_ca_file(const std::string& path) {
  std::lock_guard lock(context_mutex);
  boost::system::error_code ec;
  client_context().load_verify_file(path, ec);
  return !ec;
}

bool set_server_name(SSL* ssl, const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  if (!ec) return true;  // an address literal is never sent as a server name
  return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

}  // namespace engine::tls
