// TLS for the game's HTTP and WebSocket clients: one client context that checks every server's
// certificate against the system's trust store (plus any certificate added here) and its name.
#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <string>

namespace engine::tls {

// Trusts the PEM certificates in `path` beside the system's, for a private authority or a
// test's own; false when the file can't be read. Affects connections made from then on.
bool add_trusted_ca_file(const std::string& path);

// The context every client connection is made with. Never destroyed, so that a connection
// still alive at exit never outlives it.
boost::asio::ssl::context& client_context();

// The server name for SNI; false when OpenSSL refuses it. An address literal is never sent.
bool set_server_name(SSL* ssl, const std::string& host);

// Prepares `stream` before its handshake for the server `host`: SNI and the check that the
// certificate, besides being trusted, is for that name or address.
template <class Next>
bool expect_peer(boost::asio::ssl::stream<Next>& stream, const std::string& host) {
  stream.set_verify_mode(boost::asio::ssl::verify_peer);
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
  return set_server_name(stream.native_handle(), host);
}

}  // namespace engine::tls
