#pragma once
// The stand-in's HTTP(S) server: cpp-httplib parses requests and routes them, but this class
// reads and writes the connections itself, so that a request has a deadline as a whole.
//
// cpp-httplib 0.11 (Debian 12) only times out single reads: a client sending one header byte
// every few seconds held a worker for ever, and a dozen such clients stalled the service. Here
// a request's line, headers and body must all arrive, and its answer leave, within
// `request_deadline`; a kept-alive connection waits `idle` for its next request; and connections
// are served by a larger pool, so slow clients do not queue the others behind them.
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace account_service {

struct ConnectionLimits {
  std::chrono::milliseconds request_deadline{std::chrono::seconds(10)};
  std::chrono::milliseconds idle{std::chrono::seconds(5)};
  int requests_per_connection = 100;
  int workers = 64;  // connections served at once; more wait for a free worker
};

class DeadlineServer : public httplib::Server {
 public:
  // Plain HTTP.
  explicit DeadlineServer(ConnectionLimits limits = {});
  // HTTPS with a PEM certificate (chain) and key; nullptr when they cannot be loaded.
  static std::unique_ptr<DeadlineServer> with_tls(const std::string& cert_file,
                                                  const std::string& key_file,
                                                  ConnectionLimits limits = {});
  ~DeadlineServer() override;
  DeadlineServer(const DeadlineServer&) = delete;
  DeadlineServer& operator=(const DeadlineServer&) = delete;

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  SSL_CTX* tls_ = nullptr;  // owned; nullptr for plain HTTP
};

}  // namespace account_service
