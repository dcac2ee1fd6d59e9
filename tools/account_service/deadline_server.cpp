/*
 * Serves HTTP or HTTPS connections through a stream whose waits end at an absolute deadline, so
 * bytes that trickle in do not extend it. For each connection the server makes the socket
 * non-blocking, performs the TLS handshake if it has a context, and lets httplib parse and answer
 * requests over the stream, setting a new deadline between them. Reads and writes try the socket
 * first and poll only when it would block. A failed wait marks the stream broken, which ends the
 * connection's loop.
 */
#include "deadline_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace account_service {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stopping server ends its connections promptly.
constexpr std::chrono::milliseconds kPollSlice{200};

// For any other address family the text is empty and port keeps its value.
std::string address_text(const sockaddr_storage& addr, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, text.data(), text.size());
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, text.data(), text.size());
    port = ntohs(a.sin6_port);
  }
  return text.data();
}

// One connection, plain or TLS, on a non-blocking socket: every wait ends at the deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  // Borrows the socket and the TLS object; process_and_close_socket() releases both.
  // set_deadline() must come before the first wait.
  DeadlineStream(int fd, SSL* ssl, const httplib::Server& server)
      : fd_(fd), ssl_(ssl), server_(server) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Waits until the socket can be read (`events` POLLIN) or written (POLLOUT); false once the
  // deadline has passed, the server stops or the socket fails.
  bool wait(short events) const {
    for (;;) {
      // Rounded up, so that the last fraction of a millisecond still polls for 1 ms and does not
      // count as a passed deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0 || !server_.is_running()) return give_up();
      pollfd p{fd_, events, 0};
      const int n = poll(&p, 1, static_cast<int>(std::min(left, kPollSlice).count()));
      // A hang-up or socket error counts as ready: the read or write that follows meets it and
      // reports it. A timeout or EINTR goes round again, where the deadline and the server's state
      // are checked anew.
      if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0 || give_up();
      if (n < 0 && errno != EINTR) return give_up();
    }
  }

  // Whether a wait failed (deadline, error): the connection is done for, whatever httplib makes
  // of the failed read (it answers a broken request with 400 and may report success).
  bool broken() const { return broken_; }

  bool is_readable() const override {
    // poll() sees only what is still in the socket. Bytes may already sit in buffer_ or,
    // decrypted, inside OpenSSL, and waiting for more would then stall a request that has arrived.
    return start_ < end_ || (ssl_ && SSL_pending(ssl_) > 0) || wait(POLLIN);
  }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    // The socket is read only when the buffer is used up, which spares a system call for each
    // small read httplib makes. What the caller does not take stays for the next call, even if it
    // belongs to the next request.
    if (start_ == end_) {
      const ssize_t n = receive(buffer_.data(), buffer_.size());
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (ssl_) {
        // SSL_write takes an int length, hence the cap of 1 MiB a call; the caller must send the
        // rest. After a wait OpenSSL expects the same buffer and length again, which holds because
        // ptr and size do not change in the loop.
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        if (n > 0) return n;
        if (!wait_for_tls(SSL_get_error(ssl_, n))) return -1;
      } else {
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising SIGPIPE.
        const ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          give_up();
          return -1;
        }
        if (!wait(POLLOUT)) return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }
  socket_t socket() const override { return fd_; }

  // The TLS handshake, under the current deadline.
  bool accept_tls() {
    for (;;) {
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      if (!wait_for_tls(SSL_get_error(ssl_, r))) return false;
    }
  }

 private:
  // Bytes read into `into`: > 0, 0 at the end of the stream, -1 on error or past the deadline.
  ssize_t receive(char* into, size_t size) {
    for (;;) {
      if (ssl_) {
        const int n = SSL_read(ssl_, into, static_cast<int>(size));
        if (n > 0) return n;
        const int error = SSL_get_error(ssl_, n);
        // The peer closed TLS in an orderly way: this is the end of the stream, so it is not
        // marked broken.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!wait_for_tls(error)) return -1;
      } else {
        const ssize_t n = recv(fd_, into, size, 0);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          give_up();
          return -1;
        }
        if (!wait(POLLIN)) return -1;
      }
    }
  }

  // The direction comes from OpenSSL's error, not from the call being made: a TLS read may need to
  // write first, and a write may need to read.
  bool wait_for_tls(int error) const {
    if (error == SSL_ERROR_WANT_READ) return wait(POLLIN);
    if (error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
    return give_up();
  }

  bool give_up() const {
    broken_ = true;
    return false;
  }

  int fd_;
  SSL* ssl_;
  const httplib::Server& server_;
  Clock::time_point deadline_{};
  // Mutable because httplib declares is_readable() and is_writable() const, yet a failed wait in
  // them must be remembered.
  mutable bool broken_ = false;
  std::array<char, 4096> buffer_{};
  // The unread bytes are buffer_[start_, end_); equal indexes mean it is empty.
  size_t start_ = 0, end_ = 0;
};

}  // namespace

DeadlineServer::DeadlineServer(ConnectionLimits limits) : limits_(limits) {
  const int workers = limits_.workers;
  // httplib calls this factory when it starts to listen and owns the pool it returns.
  new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<size_t>(workers)); };
}

std::unique_ptr<DeadlineServer> DeadlineServer::with_tls(const std::string& cert_file,
                                                         const std::string& key_file,
                                                         ConnectionLimits limits) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // The last test compares the key with the certificate, so a mismatched pair is refused at
  // start-up and not at the first handshake.
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  auto server = std::make_unique<DeadlineServer>(limits);
  // From here on the server's destructor frees the context.
  server->tls_ = ctx;
  return server;
}

DeadlineServer::~DeadlineServer() {
  if (tls_) SSL_CTX_free(tls_);
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  // On a blocking socket, recv, send and the OpenSSL calls could wait past the deadline.
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_);
    if (ssl) SSL_set_fd(ssl, sock);
  }
  DeadlineStream stream(sock, ssl, *this);
  // The first request (and the handshake) are due within the deadline from the connection.
  stream.set_deadline(Clock::now() + limits_.request_deadline);
  // A failed handshake skips the requests but still runs the clean-up below.
  if (!tls_ || (ssl && stream.accept_tls())) {
    for (int served = 0; served < limits_.requests_per_connection; ++served) {
      // Waiting for a further request has its own limit. With the defaults a silent client is
      // dropped after 5 s, while one that starts sending gets 10 s from that moment.
      if (served > 0) {
        stream.set_deadline(Clock::now() + limits_.idle);
        if (!stream.is_readable()) break;
        stream.set_deadline(Clock::now() + limits_.request_deadline);
      }
      // On the last allowed request httplib is told to close, so the answer can announce it to the
      // client.
      const bool last = served + 1 == limits_.requests_per_connection;
      bool closed = false;
      if (!process_request(stream, last, closed, [](httplib::Request&) {}) || closed ||
          stream.broken()) {
        break;
      }
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);  // best effort: the socket is non-blocking
    // SSL_set_fd leaves the descriptor with the caller, so this does not close it; close() below
    // does.
    SSL_free(ssl);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

}  // namespace account_service
