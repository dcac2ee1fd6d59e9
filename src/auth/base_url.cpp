/*
 * Decides whether an address may be used for the account service. check_base_url trims the text,
 * lets libcurl split it into parts, then accepts or refuses it by scheme, with is_loopback_host
 * settling whether plain http will do. The loopback answer travels on in BaseUrl, where the HTTP
 * client uses it to bypass proxies.
 */
#include "auth/base_url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace auth::vostrel {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The part's text, or none when the URL lacks it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  // libcurl allocated raw, so it needs curl_free; owned sees to that even if building the string
  // throws.
  CurlText owned(raw);
  return std::string(owned.get());
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string h = lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // inet_pton rejects a zone suffix, so "::1%lo" is cut to "::1" first.
  if (auto zone = h.find('%'); zone != std::string::npos) h.resize(zone);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

Result<BaseUrl> check_base_url(std::string_view base_url) {
  const std::string shown(base_url);
  std::string text(base_url);
  while (!text.empty() && text.back() == '/') text.pop_back();

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Error{"授权服务地址无效: " + shown};
  // No scheme guessing: "example.com" without a scheme is refused.
  if (text.empty() || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return Error{"授权服务地址无效: " + shown};
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  // Endpoint paths are appended to this text, so after a query or fragment they would land inside
  // it.
  if (!scheme || !host || host->empty() || url_part(url.get(), CURLUPART_QUERY) ||
      url_part(url.get(), CURLUPART_FRAGMENT)) {
    return Error{"授权服务地址无效: " + shown};
  }
  const std::string s = lower(*scheme);
  const bool loopback = is_loopback_host(*host);
  if (s == "https" || (s == "http" && loopback)) return BaseUrl{text, loopback};
  return Error{"授权服务地址必须使用 https://（http:// 仅限本机地址）: " + shown};
}

}  // namespace auth::vostrel
