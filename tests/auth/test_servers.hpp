#pragma once
// Loopback servers that answer the account client the way a test scripts them.
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace auth_test {

struct Scripted {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

struct Seen {
  std::string path;
  std::string body;
  httplib::Headers headers;
};

// An HTTP server on 127.0.0.1 (free port) answering every POST with the scripted response.
class ScriptServer {
 public:
  ScriptServer();
  ~ScriptServer();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(Scripted s);
  std::vector<Seen> requests();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  Scripted scripted_;
  std::vector<Seen> seen_;
};

// A TCP server on 127.0.0.1 (free port) that reads the request's first bytes and then writes
// `reply` verbatim and closes; with `stall` it writes nothing and keeps the connection open
// until destroyed.
class RawServer {
 public:
  explicit RawServer(std::string reply, bool stall = false);
  ~RawServer();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve();
  int listen_fd_ = -1;
  int port_ = 0;
  std::string reply_;
  bool stall_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace auth_test
