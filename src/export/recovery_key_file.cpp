/*
 * Checks a recovery key, sets it into a fixed explanatory text and saves that as a new file; the
 * check comes first, so a refused key reaches neither the text nor the disk.
 */
#include "export/recovery_key_file.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "export/export_file.hpp"
#include "util/ids.hpp"

namespace exporting::recovery_key_file {

bool plausible_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyChars) return false;
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  };
  // Hyphens alone are not a key: "A1-B2" passes both tests, "---" passes the first and fails the
  // second.
  return std::all_of(key.begin(), key.end(), allowed) &&
         std::any_of(key.begin(), key.end(), [](char c) { return c != '-'; });
}

std::string text(std::string_view key, std::string_view saved_at) {
  std::string out;
  out += "Zennick 恢复密钥\n\n";
  out += key;
  out +=
      "\n\n忘记解锁密码时，在解锁界面选择“使用恢复密钥”，输入上面的恢复密钥并设置新的解锁密码。\n";
  out += "请把这个文件存放在电脑以外的安全地方（如 U 盘或打印出来），然后从桌面删除：\n";
  out += "拿到它和数据文件夹的人可以打开你的全部证件。\n\n";
  out += "保存时间：";
  out += saved_at;
  out += "\n";
  return out;
}

CommandResult<std::string> write(const std::filesystem::path& desktop_dir, std::string_view key) {
  if (!plausible_key(key)) return AppError::refused("恢复密钥格式不正确");
  std::string body = text(key, util::local_time_text("%Y-%m-%d %H:%M"));
  auto written = export_file::write_new(desktop_dir, "Zennick恢复密钥_%Y%m%d_%H%M%S", ".txt", body);
  // The text holds the key: wiped before the buffer goes back to the heap.
  OPENSSL_cleanse(body.data(), body.size());
  // Returned after the wipe, so a failed write clears `body` just as a successful one does.
  return written;
}

}  // namespace exporting::recovery_key_file
