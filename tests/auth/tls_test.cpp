// The client verifies the service's certificate: the stand-in over HTTPS with a certificate
// made here is refused until the test trusts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "auth/vostrel.hpp"
#include "standin_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using auth::vostrel::ClientOptions;
using testing_support::TempDir;

// A self-signed certificate and its key, valid for the names in `alt_names`.
void make_certificate(const TempDir& dir, const std::string& name, const std::string& alt_names) {
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=zennick-test -addext 'subjectAltName=" +
      alt_names + "' -keyout '" + (dir / (name + ".key")).string() + "' -out '" +
      (dir / (name + ".pem")).string() + "' >/dev/null 2>&1";
  // ASSERT_EQ returns from this helper only, and needs it to return void; the failure is still
  // recorded against the running test.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Makes two certificates for each test: one naming the loopback address that the service listens
// on, and one naming a different host. `args` picks one by file name and asks for port 0, so the
// real port comes from the service's "listening" line.
class AccountTls : public ::testing::Test {
 protected:
  void SetUp() override {
    make_certificate(dir_, "loopback", "DNS:localhost,IP:127.0.0.1");
    make_certificate(dir_, "elsewhere", "DNS:accounts.example.com");
  }
  std::vector<std::string> args(const std::string& cert) {
    return {"--listen",   "127.0.0.1:0",
            "--tls-cert", (dir_ / (cert + ".pem")).string(),
            "--tls-key",  (dir_ / (cert + ".key")).string(),
            "--db",       (dir_ / "accounts.db").string()};
  }
  TempDir dir_;
};

TEST_F(AccountTls, SelfSignedServiceIsRefusedUntilTrusted) {
  auth_test::StandIn service(args("loopback"));
  ASSERT_EQ(service.base_url().substr(0, 8), "https://");
  const std::string phone = "13800138000";

  // No options are passed, so the test certificate is unknown to the client and the connection
  // must fail as a certificate error, not as a general one.
  auto refused = auth::vostrel::request_code(service.base_url(), phone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.rfind("无法连接授权服务: ", 0), 0u) << refused.error().text;
  EXPECT_EQ(refused.error().failure, auth::vostrel::Failure::Certificate);
  auto refused_sign_in = auth::vostrel::verify_code(service.base_url(), phone, "123456");
  ASSERT_FALSE(refused_sign_in);
  EXPECT_EQ(refused_sign_in.error().text.rfind("无法连接授权服务: ", 0), 0u);
  // The constructor already took the "listening" line, so any line here would be a code issued for
  // the refused request.
  EXPECT_FALSE(service.next_line(std::chrono::milliseconds(200)))
      << "no code may be issued over an unverified connection";

  // A self-signed certificate is its own issuer, so naming it as the trusted file is enough to
  // verify it.
  const ClientOptions trusting{auth::vostrel::kRequestTimeout, (dir_ / "loopback.pem").string()};
  auto sent = auth::vostrel::request_code(service.base_url(), phone, trusting);
  ASSERT_TRUE(sent) << sent.error().text;
  auto code = service.code_for(phone);
  ASSERT_TRUE(code);
  auto signed_in = auth::vostrel::verify_code(service.base_url(), phone, *code, trusting);
  ASSERT_TRUE(signed_in) << signed_in.error().text;
  EXPECT_EQ(signed_in.value().user_id.size(), 36u);

  // Stopping first makes the stderr text final; the search then shows that neither the token nor
  // the code was logged.
  service.stop();
  EXPECT_EQ(service.stderr_text().find(signed_in.value().token), std::string::npos);
  EXPECT_EQ(service.stderr_text().find(*code), std::string::npos);
}

// Separates the host name check from the trust check: the certificate is trusted, but it names
// accounts.example.com while the connection goes to 127.0.0.1.
TEST_F(AccountTls, TrustedCertificateForAnotherHostIsRefused) {
  auth_test::StandIn service(args("elsewhere"));
  const ClientOptions trusting{auth::vostrel::kRequestTimeout, (dir_ / "elsewhere.pem").string()};
  auto refused = auth::vostrel::request_code(service.base_url(), "13800138000", trusting);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.rfind("无法连接授权服务: ", 0), 0u) << refused.error().text;
  EXPECT_EQ(refused.error().failure, auth::vostrel::Failure::Certificate);
}

}  // namespace
