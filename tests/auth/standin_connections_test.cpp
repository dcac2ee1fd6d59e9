// The stand-in account service as a process: numbers written differently name one account,
// slow clients neither hold the service up nor stay connected, and the log keeps one line per
// request whatever the path holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

int port_of(const std::string& base_url) {
  return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

// A raw TCP connection to the service (the cases here are about what clients send, byte by byte).
struct RawConnection {
  int fd = -1;
  explicit RawConnection(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~RawConnection() {
    if (fd >= 0) close(fd);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool send_text(const std::string& s) const {
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // True once the service has closed the connection (end of stream or reset).
  bool closed_by_peer() const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
  }
};

nlohmann::json post(const std::string& base_url, const char* path, const nlohmann::json& body,
                    int& status) {
  httplib::Client client(base_url);
  client.set_connection_timeout(5s);
  client.set_read_timeout(5s);
  auto res = client.Post(path, body.dump(), "application/json");
  status = res ? res->status : -1;
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

class StandInProcess : public ::testing::Test {
 protected:
  TempDir dir_;
  auth_test::StandIn service_{{"--listen", "127.0.0.1:0", "--db", (dir_ / "a.db").string()}};
};

TEST_F(StandInProcess, NumberVariantsNameOneAccount) {
  const char* request = "/api/software-auth/request-code";
  const char* verify = "/api/software-auth/verify-code";
  int status = 0;
  post(service_.base_url(), request, {{"phone", "+86 138-0013-8000"}, {"softwareSlug", "zennick"}},
       status);
  ASSERT_EQ(status, 200);
  auto code = service_.code_for("13800138000");
  ASSERT_TRUE(code) << "the code is delivered to the 11-digit number";
  // The same number written otherwise is the same phone: too soon for another code.
  for (const char* again : {"13800138000", "8613800138000", "0086 138 0013 8000"}) {
    auto body =
        post(service_.base_url(), request, {{"phone", again}, {"softwareSlug", "zennick"}}, status);
    EXPECT_EQ(status, 429) << again << " " << body.dump();
  }
  auto signed_in =
      post(service_.base_url(), verify,
           {{"code", *code}, {"phone", "008613800138000"}, {"softwareSlug", "zennick"}}, status);
  ASSERT_EQ(status, 200) << signed_in.dump();
  EXPECT_EQ(signed_in["data"]["user"]["phone"], "13800138000");

  auto refused = post(service_.base_url(), request,
                      {{"phone", "+1 650 555 0100"}, {"softwareSlug", "zennick"}}, status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(refused["message"].get<std::string>().rfind("手机号格式不正确：请填写 11 位手机号", 0),
            0u)
      << refused.dump();
}

TEST_F(StandInProcess, SlowClientsHoldNobodyUpAndAreCutOff) {
  // A dozen clients sending their headers a byte a second, each byte well within any single-read
  // timeout: they must neither keep others waiting nor stay connected past the deadline.
  const int port = port_of(service_.base_url());
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_GE(slow.back()->fd, 0);
    ASSERT_TRUE(slow.back()->send_text("POST /api/software-auth/request-code HTTP/1.1\r\n"));
  }
  const auto started = Clock::now();
  int status = 0;
  post(service_.base_url(), "/api/software-auth/request-code",
       {{"phone", "13900139000"}, {"softwareSlug", "zennick"}}, status);
  EXPECT_EQ(status, 200) << "a normal request is answered while the slow ones trickle";

  // The deadline is 10 s from the connection; allow generously for a loaded machine.
  size_t cut_off = 0;
  while (cut_off < slow.size() && Clock::now() - started < 40s) {
    std::this_thread::sleep_for(1s);
    cut_off = 0;
    for (auto& c : slow) {
      if (c->fd < 0) {
        ++cut_off;
      } else if (c->closed_by_peer() || !c->send_text("X")) {
        close(c->fd);
        c->fd = -1;
        ++cut_off;
      }
    }
  }
  EXPECT_EQ(cut_off, slow.size()) << "slow clients are disconnected at the header deadline";
}

TEST_F(StandInProcess, LogLinesCannotBeForged) {
  const int port = port_of(service_.base_url());
  {
    RawConnection c(port);
    ASSERT_GE(c.fd, 0);
    ASSERT_TRUE(c.send_text(
        "GET /x%0aPOST%20/api/software-auth/verify-code%20200%0d%5c HTTP/1.1\r\nHost: a\r\n"
        "Connection: close\r\n\r\n"));
    char buf[1024];
    while (recv(c.fd, buf, sizeof buf, 0) > 0) {
    }
  }
  service_.stop();
  std::istringstream log(service_.stderr_text());
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << service_.stderr_text();
  EXPECT_EQ(lines[0], "GET /x%0APOST%20/api/software-auth/verify-code%20200%0D%5C 404");
}

}  // namespace
