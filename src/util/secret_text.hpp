#pragma once
// A text that is wiped from memory when it goes away (passwords): its bytes are overwritten
// before the buffer is released, and a move leaves nothing behind in the source.
#include <openssl/crypto.h>

#include <string>
#include <string_view>
#include <utility>

namespace util {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(SecretText&& o) noexcept : text_(std::move(o.text_)) { o.wipe(); }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      wipe();
      text_ = std::move(o.text_);
      o.wipe();
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  std::string_view view() const { return text_; }

 private:
  // Overwrites the whole buffer, short-string storage included.
  void wipe() {
    text_.resize(text_.capacity());
    OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
  }
  std::string text_;
};

}  // namespace util
