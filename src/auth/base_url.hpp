#pragma once
// Which base URLs the account client may send a phone number and code to.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace auth::vostrel {

struct BaseUrl {
  std::string text;  // without trailing slashes; endpoint paths are appended directly
  bool loopback = false;
};

// The service must be reached over https://; plain http:// is accepted only for a loopback
// host (127.0.0.0/8, ::1, localhost), where a local stand-in of the service runs. Anything else
// is refused with a Chinese text naming the URL, before any connection is made.
Result<BaseUrl> check_base_url(std::string_view base_url);

// 127.0.0.0/8, ::1 (also as an IPv4-mapped 127.x address), "localhost"; IPv6 with or without
// brackets.
bool is_loopback_host(std::string_view host);

}  // namespace auth::vostrel
