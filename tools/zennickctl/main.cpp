// Headless command runner: the application's start-up and dispatcher without a window.
// Reads one JSON request per line on stdin, {"command": NAME, "args": {...}}, and writes one
// line per request: {"ok": RESULT} or {"error": TEXT, "kind": KIND}, TEXT being what the page
// would receive and KIND the error's kind ("not_found", "invalid_args", …; the runner's own
// refusals are "invalid_request" and "unknown_command").
// `zennickctl --describe` prints the command table instead: every command with its arguments and
// result shape, and the records those name (app::describe_commands).
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/dispatch.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "models/input_limits.hpp"
#include "shell/platform/keyring_secret.hpp"
#include "shell/platform/xdg_paths.hpp"
#include "util/build_config.hpp"

namespace {

void usage() {
  std::cerr << "usage: zennickctl [--data-dir DIR] [--desktop-dir DIR] [--account-url URL]\n"
               "                  [--app-lock-kdf PASSES:MEMORY_KIB]\n"
               "       zennickctl --describe\n"
               "       zennickctl --version\n";
}

ojson refusal(ojson text, std::string_view kind) {
  return ojson{{"error", std::move(text)}, {"kind", std::string(kind)}};
}

ojson invalid_request(const std::string& why) {
  return refusal("invalid request: " + why, "invalid_request");
}

ojson answer(app::Context& ctx, const std::string& line) {
  auto parsed = app::parse_request(line);
  if (!parsed) return invalid_request(parsed.error().text);
  const nlohmann::json& req = parsed.value();
  if (!req.is_object() || !req.contains("command") || !req["command"].is_string()) {
    return invalid_request("expected {\"command\": NAME, \"args\": {...}}");
  }
  const std::string name = req["command"].get<std::string>();
  if (auto over = app::over_request_bound(name, line.size())) return invalid_request(*over);
  static const nlohmann::json kNoArgs = nlohmann::json::object();
  const nlohmann::json& args = req.contains("args") ? req["args"] : kNoArgs;
  auto reply = app::dispatch(ctx, name, args);
  if (!reply) return refusal(app::not_found_text(name), "unknown_command");
  if (reply->ok) return ojson{{"ok", std::move(reply->value)}};
  // A refusal without a kind is one made before the command ran: its arguments (the page
  // receives it with a null kind).
  return refusal(std::move(reply->value), reply->kind.empty() ? "invalid_args" : reply->kind);
}

// Standard input read straight from descriptor 0 into a buffer the runner owns, so that the bytes
// of a request (passwords among them) can be wiped once it is answered; cin's own buffer would
// keep them until later input happened to overwrite them.
class WipedInput : public std::streambuf {
 public:
  // Overwrites the bytes already taken from the buffer (the requests answered so far).
  void wipe_taken() { OPENSSL_cleanse(buffer_, static_cast<size_t>(gptr() - eback())); }
  ~WipedInput() override { OPENSSL_cleanse(buffer_, sizeof buffer_); }

 protected:
  int_type underflow() override {
    OPENSSL_cleanse(buffer_, sizeof buffer_);
    ssize_t n = 0;
    do {
      n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  char buffer_[64 * 1024];
};

// Overwrites the whole of a string's buffer, then empties it.
void wipe(std::string& s) {
  s.resize(s.capacity());
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Reads one line into `line`. A line over the request bound is read to its end without being
// kept (its text is dropped as soon as it passes the bound), so a huge request costs no more
// memory than the bound. False at the end of the input.
bool read_request_line(std::streambuf& in, std::string& line, bool& too_large) {
  // A large line's buffer is not kept for the next one.
  if (line.capacity() > input_limits::kMiB) std::string().swap(line);
  line.clear();
  too_large = false;
  bool any = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (too_large) continue;
    if (line.size() == input_limits::kPictureRequestBytes) {
      too_large = true;
      std::string().swap(line);
      continue;
    }
    // Past a mebibyte, room for the whole bound at once: doubling would briefly hold both the
    // old and the new buffer, nearly twice the bound.
    if (line.size() == line.capacity() && line.size() >= input_limits::kMiB) {
      line.reserve(input_limits::kPictureRequestBytes);
    }
    line.push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  app::PlatformPaths paths;
  paths.account_base_url = build_config::account_base_url;
  paths.desktop_dir = shell::desktop_dir();
  paths.recogniser = shell::recogniser_path();
  paths.pictures.program = shell::picture_helper_path();
  paths.scans.program = shell::scan_helper_path();
  bool data_dir_given = false;
  for (int i = 1; i < argc; ++i) {
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* flag = argv[i];
    if (!std::strcmp(flag, "--version")) {
      std::cout << "zennickctl " << build_config::version << "\n";
      return 0;
    }
    if (!std::strcmp(flag, "--describe")) {
      std::cout << app::describe_commands().dump(2) << "\n";
      return 0;
    }
    const char* v = nullptr;
    if (!std::strcmp(flag, "--data-dir") && (v = value())) {
      paths.data_dir = v;
      data_dir_given = true;
    } else if (!std::strcmp(flag, "--desktop-dir") && (v = value())) {
      paths.desktop_dir = v;
    } else if (!std::strcmp(flag, "--account-url") && (v = value())) {
      paths.account_base_url = v;
    } else if (!std::strcmp(flag, "--app-lock-kdf") && (v = value())) {
      // PASSES:MEMORY_KIB for new app lock passwords (tests lower it; unlocking follows the
      // stored record).
      unsigned passes = 0;
      unsigned memory = 0;
      char tail = 0;
      if (std::sscanf(v, "%u:%u%c", &passes, &memory, &tail) != 2) {
        usage();
        return 2;
      }
      paths.lock_kdf = {passes, memory};
    } else {
      usage();
      return 2;
    }
  }
  if (!data_dir_given) {
    auto dir = shell::app_data_dir(build_config::app_id);
    if (!dir) {
      std::cerr << app::fatal_startup_message({"resolving the data directory", dir.error().text})
                << "\n";
      return 1;
    }
    paths.data_dir = dir.value();
  }

  auto started = app::start_up(std::move(paths));
  if (!started) {
    std::cerr << app::fatal_startup_message(started.error()) << "\n";
    return 1;
  }
  app::Context& ctx = started.value();
  ctx.keyring = std::make_shared<shell::SecretServiceKeyring>(build_config::app_id);

  std::string line;
  bool too_large = false;
  WipedInput input;
  while (read_request_line(input, line, too_large)) {
    if (!too_large && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    ojson reply =
        too_large ? invalid_request(app::request_too_large_text(input_limits::kPictureRequestBytes))
                  : answer(ctx, line);
    std::cout << reply.dump(-1, ' ', false, ojson::error_handler_t::replace) << "\n" << std::flush;
    wipe(line);
    input.wipe_taken();
  }
  return 0;
}
