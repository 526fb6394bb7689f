// TLS files that can't serve stop the server at start-up, with the file named, rather than
// failing every connection later.
#include <gtest/gtest.h>

#include "server/server.h"
#include "support.h"
#include "tests/server/self_signed.h"

namespace chidon::server::testing {
namespace {

TEST(TlsConfigTest, UnusableFilesAreRefusedAtStartUp) {
  TempDir dir;
  const CertificateFiles one = make_self_signed(dir.path(), "one", {"IP:127.0.0.1"});
  const CertificateFiles two = make_self_signed(dir.path(), "two", {"IP:127.0.0.1"});
  const std::filesystem::path missing = dir.path() / "missing.pem";
  struct Case {
    std::filesystem::path cert, key;
    std::string named;
  };
  const Case cases[] = {
      {missing, one.key, missing.string()},
      {one.cert, missing, missing.string()},
      {one.cert, two.key, two.key.string()},  // a key of another certificate
      {one.key, one.key, one.key.string()},   // a key where the certificate belongs
  };
  for (const Case& c : cases) {
    Options o = test_options(dir.path());
    o.tls_cert = c.cert.string();
    o.tls_key = c.key.string();
    try {
      Server server(o);
      ADD_FAILURE() << "started with " << c.cert << " and " << c.key;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  Options o = test_options(dir.path());
  o.tls_cert = one.cert.string();
  o.tls_key = one.key.string();
  Server server(o);
  server.start();
  EXPECT_NE(server.ws_port(), 0);
}

}  // namespace
}  // namespace chidon::server::testing
