// zennick-account-service: a stand-in for the account service, answering the two sign-in
// endpoints in the service's envelope form. Codes are "delivered" as one stdout line
// `code PHONE CODE`; tokens and codes are never written to the log (stderr).
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "auth/base_url.hpp"
#include "deadline_server.hpp"
#include "service.hpp"

namespace {

namespace as = account_service;

constexpr const char* kRequestCodePath = "/api/software-auth/request-code";
constexpr const char* kVerifyCodePath = "/api/software-auth/verify-code";

// Falls back from XDG_DATA_HOME to HOME and then to a file in the working directory. With only
// HOME=/home/a set, the result is /home/a/.local/share/zennick-account-service/accounts.db.
std::filesystem::path default_db_path() {
  std::filesystem::path base;
  // Only an absolute path counts; the XDG base directory specification has relative ones ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return "zennick-account-service.db";
  }
  return base / "zennick-account-service" / "accounts.db";
}

// The caller picks the stream: --help prints to standard output, a wrong argument to standard
// error. The limits in the text are plain literals, so a change to the defaults in CodePolicy or
// ConnectionLimits must be repeated here.
void usage(std::ostream& out) {
  out << "usage: zennick-account-service --listen HOST:PORT [--tls-cert FILE --tls-key FILE]\n"
         "                               [--db FILE] [--dev]\n"
         "\n"
         "Stand-in for the account service: POST /api/software-auth/request-code and\n"
         "POST /api/software-auth/verify-code, JSON in, {\"ok\",\"message\",\"data\"} out.\n"
         "\n"
         "  --listen HOST:PORT  address to serve on; [::1]:PORT for IPv6; port 0 picks a free one\n"
         "  --tls-cert FILE     PEM certificate (chain) for HTTPS; needs --tls-key\n"
         "  --tls-key FILE      PEM private key for HTTPS\n"
         "                      Without TLS only a loopback HOST (127.0.0.0/8, ::1, localhost)\n"
         "                      is served: phone numbers and codes never cross a network in "
         "clear.\n"
         "  --db FILE           SQLite file keeping one stable user id per phone number\n"
         "                      (default $XDG_DATA_HOME/zennick-account-service/accounts.db,\n"
         "                      i.e. ~/.local/share/zennick-account-service/accounts.db)\n"
         "  --dev               also return each code in the response (\"data\".\"code\")\n"
         "\n"
         "Standard output: `listening URL` once serving, then `code PHONE CODE` per issued code\n"
         "(the delivery channel in place of SMS), PHONE in its 11-digit form. A code is valid\n"
         "for 5 minutes and 5 wrong attempts; a phone gets at most one code per 60 seconds and\n"
         "10 per 24 hours, a client address 30 per 24 hours. Phone numbers are 11 digits; spaces,\n"
         "dashes and a +86, 0086 or 86 prefix are accepted and name the same account. A request\n"
         "must arrive whole and be answered within 10 seconds.\n";
}

// A port of -1 means that --listen has not been given, since 0 is a valid request for a free port.
// An empty tls_cert means plain HTTP.
struct Options {
  std::string host;
  int port = -1;
  std::string tls_cert, tls_key;
  std::filesystem::path db;
  bool dev = false;
};

// Splits "HOST:PORT" or "[V6]:PORT".
bool parse_listen(const std::string& text, Options& o) {
  // The last colon divides host and port, so "[::1]:8080" gives "[::1]" and "8080". An empty host
  // or an empty port is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Three characters is the least that leaves something between the brackets. They are stripped
    // here, and main() puts them back when it prints the URL.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // a bare IPv6 address must be bracketed
  }
  const std::string port = text.substr(colon + 1);
  // Five digits at most keep atoi from overflowing, and the digit test rules out signs and spaces.
  // A value such as 99999 gets through here and fails the range check below.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::atoi(port.c_str());
  if (value > 65535) return false;
  // The options are written only after every check has passed, so a refused text leaves them
  // unchanged.
  o.host = host;
  o.port = value;
  return true;
}

// On nullopt the reason or the usage text has already been printed. When a flag is repeated, its
// last value counts.
std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  o.db = default_db_path();
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Moves i past the flag's argument. In the conditions below it stands after the comparison, so
    // only the matching flag consumes an argument. For a flag at the very end it gives nullptr,
    // and the chain runs on to the usage text.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (flag == "--help" || flag == "-h") {
      usage(std::cout);
      std::exit(0);
    } else if (flag == "--listen" && (v = value())) {
      if (!parse_listen(v, o)) {
        std::cerr << "zennick-account-service: --listen expects HOST:PORT, got " << v << "\n";
        return std::nullopt;
      }
    } else if (flag == "--tls-cert" && (v = value())) {
      o.tls_cert = v;
    } else if (flag == "--tls-key" && (v = value())) {
      o.tls_key = v;
    } else if (flag == "--db" && (v = value())) {
      o.db = v;
    } else if (flag == "--dev") {
      o.dev = true;
    } else {
      usage(std::cerr);
      return std::nullopt;
    }
  }
  if (o.port < 0) {
    std::cerr << "zennick-account-service: --listen HOST:PORT is required\n";
    return std::nullopt;
  }
  // The two differ in emptiness exactly when one of them is missing.
  if (o.tls_cert.empty() != o.tls_key.empty()) {
    std::cerr << "zennick-account-service: --tls-cert and --tls-key go together\n";
    return std::nullopt;
  }
  // Checked after the loop because it needs the host and the TLS flags together, which may come in
  // any order.
  if (o.tls_cert.empty() && !auth::vostrel::is_loopback_host(o.host)) {
    std::cerr << "zennick-account-service: refusing plain HTTP on " << o.host
              << ", which is not a loopback address; give --tls-cert and --tls-key\n";
    return std::nullopt;
  }
  return o;
}

// Held for each line written by say() and by the request logger, which run on several worker
// threads.
std::mutex stdout_mutex;

void say(const std::string& line) {
  std::lock_guard lock(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is fully buffered when it goes to a pipe, so without this a program waiting
  // for the address or a code would not see the line in time.
  std::fflush(stdout);
}

// A request's method or path as one log line can hold it: httplib has decoded the path, so
// spaces, control bytes, backslashes and non-ASCII bytes are written as %XX again (a path with %0a
// must not start a line of its own).
std::string loggable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up compare as large values and give a valid index into kHex.
  // A line feed becomes %0A, while a path that holds the text %0A becomes %250A, so the two stay
  // distinct.
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '%' || c == '\\') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void reply(httplib::Response& res, const as::Answer& a) {
  res.status = a.status;
  res.set_content(a.body.dump(), "application/json; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_args(argc, argv);
  // Exit status 2 stands for wrong arguments, 1 for a failure to start or serve.
  if (!parsed) return 2;
  const Options& o = *parsed;

  auto store = as::AccountStore::open(o.db);
  if (!store) {
    std::cerr << "zennick-account-service: cannot open the account file: " << store.error().text
              << "\n";
    return 1;
  }
  // The store, codes and service are declared before the server, whose handlers refer to service,
  // and so are destroyed after it.
  as::CodeBook codes;
  as::Service service{
      codes, *store.value(), o.dev,
      [](const std::string& phone, const std::string& code) { say("code " + phone + " " + code); }};

  // Signals are taken by a waiting thread (below), not by handlers: block them everywhere first.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this must come before the stopper
  // and the worker pool start. Otherwise a signal could reach a thread that does not block it and
  // end the process at once.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that has gone away would
  // otherwise end the whole process.
  signal(SIGPIPE, SIG_IGN);

  const bool tls = !o.tls_cert.empty();
  std::unique_ptr<as::DeadlineServer> server;
  if (tls) {
    server = as::DeadlineServer::with_tls(o.tls_cert, o.tls_key);
    if (!server) {
      std::cerr << "zennick-account-service: cannot load the TLS certificate or key\n";
      return 1;
    }
  } else {
    server = std::make_unique<as::DeadlineServer>();
  }

  // Bodies over 16 KiB are refused with 413, which the error handler below puts into words.
  server->set_payload_max_length(16 * 1024);
  server->Post(kRequestCodePath, [&](const httplib::Request& req, httplib::Response& res) {
    // The peer's address goes along as the client whose codes are counted; checking a code
    // involves no client.
    reply(res, as::answer_request_code(service, req.body, req.remote_addr, as::Clock::now()));
  });
  server->Post(kVerifyCodePath, [&](const httplib::Request& req, httplib::Response& res) {
    reply(res, as::answer_verify_code(service, req.body, as::Clock::now()));
  });
  // Every other failure (unknown path or method, oversized body) also answers an envelope.
  server->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // httplib also comes here for handler answers with an error status; those that already
        // have a body keep it.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* message = res.status == 404   ? "接口不存在"
                              : res.status == 413 ? "请求体过大"
                                                  : "请求无法处理";
        res.set_content(as::failure(message).dump(), "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // The exception is not passed on: the client gets a general message only.
        res.status = 500;
        res.set_content(as::failure("服务内部错误").dump(), "application/json; charset=utf-8");
      });
  // Method, path and status only: bodies carry codes and tokens.
  server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Shares the mutex with say(), so the two kinds of line do not mix when both streams go to the
    // same place.
    std::lock_guard lock(stdout_mutex);
    std::fprintf(stderr, "%s %s %d\n", loggable(req.method).c_str(), loggable(req.path).c_str(),
                 res.status);
  });

  int port = o.port;
  // With port 0 the system picks the number, which is kept because the listening line has to show
  // it.
  if (port == 0) {
    port = server->bind_to_any_port(o.host);
    if (port <= 0) {
      std::cerr << "zennick-account-service: cannot listen on " << o.host << "\n";
      return 1;
    }
  } else if (!server->bind_to_port(o.host, port)) {
    std::cerr << "zennick-account-service: cannot listen on " << o.host << ":" << port << "\n";
    return 1;
  }

  // Started only after binding has succeeded: a return above with this thread still joinable would
  // call std::terminate in its destructor.
  std::thread stopper([&] {
    int sig = 0;
    // Takes one of the blocked signals as soon as it is pending. stop() then makes
    // listen_after_bind() return in the main thread.
    sigwait(&stop_signals, &sig);
    server->stop();
  });
  // An IPv6 host needs its brackets in a URL: ::1 with port 8080 is shown as [::1]:8080.
  const std::string shown_host =
      o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  // Printed after binding, so the port in the line is the final one.
  say(std::string("listening ") + (tls ? "https://" : "http://") + shown_host + ":" +
      std::to_string(port));
  const bool served = server->listen_after_bind();
  // Wake the stopper if the server ended on its own.
  if (stopper.joinable()) {
    // SIGTERM is blocked in that thread too, so it only ends the sigwait and not the process. The
    // join must come before the server is destroyed, as the thread calls stop() on it.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return served ? 0 : 1;
}
