// The server's TLS context, made once from the configured certificate chain and key and shared
// by every loop; both ports use it when the command line names the two files.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace chidon::server {

// TLS 1.2 at least. Throws std::runtime_error naming the file when either can't be loaded or
// the key does not belong to the certificate.
std::shared_ptr<boost::asio::ssl::context> make_tls_context(const std::string& cert_file,
                                                            const std::string& key_file);

}  // namespace chidon::server
