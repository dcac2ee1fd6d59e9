/*
 * Provides two loopback servers, each run by a thread that its constructor starts and its
 * destructor joins. ScriptServer speaks proper HTTP and shares its scripted answer and request log
 * with the test under one mutex. RawServer works on bare sockets, so it can send bytes that are
 * not valid HTTP, or nothing at all.
 */
#include "test_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace auth_test {

ScriptServer::ScriptServer() {
  server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    seen_.push_back(Seen{req.path, req.body, req.headers});
    res.status = scripted_.status;
    res.set_content(scripted_.body, scripted_.content_type.c_str());
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the script server");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so wait for it before handing the server out.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptServer::~ScriptServer() {
  server_.stop();
  thread_.join();
}

void ScriptServer::answer(Scripted s) {
  std::lock_guard lock(mutex_);
  // Applies to requests handled from now on and stays in force until replaced.
  scripted_ = std::move(s);
}

std::vector<Seen> ScriptServer::requests() {
  std::lock_guard lock(mutex_);
  return seen_;
}

RawServer::RawServer(std::string reply, bool stall) : reply_(std::move(reply)), stall_(stall) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is zero, so the system picks a free one and getsockname reads it back.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot bind the raw server");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stop_ = true;
  // Joining before the close keeps the descriptor valid while serve still polls it.
  thread_.join();
  close(listen_fd_);
}

void RawServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stop_ when nobody connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    pollfd r{fd, POLLIN, 0};
    // Waits at most 2 seconds for a client that connects but sends nothing.
    if (poll(&r, 1, 2000) > 0) (void)!read(fd, buf, sizeof buf);
    if (!stall_) {
      (void)!write(fd, reply_.data(), reply_.size());
    } else {
      while (!stop_) poll(nullptr, 0, 20);
    }
    close(fd);
  }
}

}  // namespace auth_test
