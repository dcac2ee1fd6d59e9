/*
 * Encrypts one picture before it reaches the image folder and decrypts it on the way back, with
 * the file's relative path as extra authenticated data on both sides.
 */
#include "images/sealed_file.hpp"

#include "crypto/aes.hpp"

namespace images {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

CommandResult<Unit> write_sealed(const ImageFolder& folder, const std::string& name,
                                 std::span<const uint8_t> plain, std::span<const uint8_t> key) {
  // The path is bound as relative_path(name), so read_sealed must be given that same text or the
  // tag does not match.
  auto sealed = crypto::aes::seal(plain, key, bytes_of(relative_path(name)));
  if (!sealed) return AppError::from(ErrorKind::Encryption, sealed.error());
  if (auto s = folder.write_file(name, sealed.value()); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return Unit{};
}

Result<std::vector<uint8_t>, ReadFailure> read_sealed(const ImageFolder& folder,
                                                      std::string_view relative,
                                                      std::span<const uint8_t> key,
                                                      size_t max_plain) {
  const auto name = name_in_folder(relative);
  if (!name) {
    return ReadFailure{ReadFailure::Kind::BadPath, "图片路径无效: " + std::string(relative)};
  }
  // Allowing the 28 bytes of nonce and tag on top of max_plain lets a picture of exactly max_plain
  // bytes still be read.
  auto sealed = folder.read_file(*name, max_plain + kSealOverhead);
  if (!sealed) return ReadFailure{ReadFailure::Kind::Unreadable, sealed.error().text};
  auto plain = crypto::aes::open(sealed.value(), key, bytes_of(relative));
  if (!plain) {
    return ReadFailure{ReadFailure::Kind::Sealed, "图片不可用，无法用当前账户的密钥解密"};
  }
  return std::move(plain).value();
}

}  // namespace images
