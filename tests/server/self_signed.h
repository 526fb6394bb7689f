// Test certificates made on the spot with OpenSSL: a self-signed certificate for the names a
// test chooses, written as PEM beside its key, so that no key material lives in the tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace chidon::server::testing {

struct CertificateFiles {
  std::filesystem::path cert, key;
};

// `names` are subjectAltName entries such as "IP:127.0.0.1" or "DNS:elsewhere.test"; the first
// is also the common name. The certificate can sign (CA), so a test can trust it directly.
CertificateFiles make_self_signed(const std::filesystem::path& dir, const std::string& stem,
                                  const std::vector<std::string>& names);

}  // namespace chidon::server::testing
