/*
 * Hands a picture to the helper program in a temporary file and turns the way that child ended
 * into a decoded picture or a DecodeFailure. decode_picture and decode_portrait share run_decoder
 * and differ in the extra arguments they pass and the largest thumbnail side they accept. The
 * child's end is judged first, and parse_answer sees the output of a successful run only. That
 * output is one text line followed by the raw image bytes, which must add up exactly to the counts
 * in the line.
 */
#include "images/picture_decoder.hpp"

#include <sstream>

#include "util/child_process.hpp"
#include "util/temp_file.hpp"
#include "util/utf8.hpp"

namespace images {
namespace {

using Kind = DecodeFailure::Kind;

// The helper's answer can never be larger than a thumbnail and a copy within kMaxImageBytes.
constexpr size_t kMaxAnswer = kMaxImageBytes + 8 * 1024 * 1024;

std::string seconds(std::chrono::milliseconds ms) {
  // Rounds up, so a limit under a second does not read as 0: 1500 ms gives 2499 / 1000 = 2, while
  // 20000 ms gives 20999 / 1000 = 20.
  const auto s = (ms.count() + 999) / 1000;
  return std::to_string(s) + " 秒";
}

std::optional<Format> format_named(const std::string& name) {
  if (name == "jpeg") return Format::Jpeg;
  if (name == "png") return Format::Png;
  return std::nullopt;
}

// The header line "zennick-picture 1 <fmt> <w> <h> <n> <fmt|-> <w> <h> <n>" and the bytes after
// it (tools/picture/main.cpp).
std::optional<DecodedPicture> parse_answer(const std::string& out, int max_side = kThumbnailSide) {
  const size_t eol = out.find('\n');
  // The newline must come early: a first newline far into the output is more likely image data
  // than the end of a header line.
  if (eol == std::string::npos || eol > 200) return std::nullopt;
  std::istringstream line(out.substr(0, eol));
  std::string magic, version, thumb_format, copy_format;
  long long tw = 0, th = 0, tn = 0, cw = 0, ch = 0, cn = 0;
  if (!(line >> magic >> version >> thumb_format >> tw >> th >> tn >> copy_format >> cw >> ch >>
        cn) ||
      magic != "zennick-picture" || version != "1") {
    return std::nullopt;
  }
  const size_t body = out.size() - eol - 1;
  // The signs are checked before the casts, since a negative count would turn into a huge unsigned
  // one. The exact sum keeps piece() inside `out`: counts of 5000 and 300 need a body of 5300
  // bytes, no more and no fewer.
  if (tn <= 0 || cn < 0 ||
      static_cast<unsigned long long>(tn) + static_cast<unsigned long long>(cn) != body) {
    return std::nullopt;
  }
  auto piece = [&](long long at, long long n) {
    const auto* p = reinterpret_cast<const uint8_t*>(out.data()) + eol + 1 + at;
    return std::vector<uint8_t>(p, p + n);
  };
  DecodedPicture picture;
  const auto tf = format_named(thumb_format);
  if (!tf || tw <= 0 || th <= 0 || tw > max_side || th > max_side) return std::nullopt;
  picture.thumbnail = {piece(0, tn), *tf, static_cast<int>(tw), static_cast<int>(th)};
  // A "-" stands for no copy and must come with a count of 0; a named format must come with at
  // least one byte.
  if (copy_format != "-") {
    const auto cf = format_named(copy_format);
    if (!cf || cn == 0 || !within_limits({static_cast<int>(cw), static_cast<int>(ch)}) ||
        static_cast<size_t>(cn) > kMaxImageBytes) {
      return std::nullopt;
    }
    // The copy starts where the thumbnail ends, so its offset in the body is tn.
    picture.smaller_copy =
        Thumbnail{piece(tn, cn), *cf, static_cast<int>(cw), static_cast<int>(ch)};
  } else if (cn != 0) {
    return std::nullopt;
  }
  return picture;
}

}  // namespace

DecodeFailure temp_file_failure(const util::TempFileError& e) {
  // NotStarted, because the child has not run yet and nothing is known against the picture itself.
  return DecodeFailure{
      Kind::NotStarted,
      (e.step == util::TempFileError::Step::Create ? "创建临时文件失败: " : "写入临时文件失败: ") +
          e.text};
}

DecodeFailure helper_refusal(const util::ChildOutput& child, const char* fallback) {
  // The cut comes before the conversion because it may split a multi-byte character, which the
  // conversion then has to deal with.
  std::string text = util::to_valid_utf8(child.err.substr(0, 2000));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) text = fallback;
  return DecodeFailure{Kind::Refused, std::move(text)};
}

namespace {

Result<DecodedPicture, DecodeFailure> run_decoder(const PictureDecoder& decoder,
                                                  std::span<const uint8_t> bytes,
                                                  const std::vector<std::string>& extra,
                                                  int max_side) {
  // The helper reads a regular file: its size is known before it reads a byte.
  auto file = util::write_temp_file(bytes, "zennick_picture_", ".img");
  if (!file) return temp_file_failure(file.error());
  util::ChildCommand command;
  command.program = decoder.program.string();
  command.args = {file.value().path()};
  command.args.insert(command.args.end(), extra.begin(), extra.end());
  command.time_limit = decoder.limits.time;
  command.memory_limit = decoder.limits.memory;
  command.output_limit = kMaxAnswer;
  auto ran = util::run_child(command);
  if (!ran) return DecodeFailure{Kind::NotStarted, "图片解码程序无法启动: " + ran.error().text};
  const util::ChildOutput& child = ran.value();
  // The order of these checks picks the message: a child that both timed out and reports a signal
  // is described as a timeout. Output is parsed last, since a child that was ended early may have
  // written just part of it.
  if (child.timed_out) {
    return DecodeFailure{Kind::OverLimit, "图片解码超时: " + seconds(decoder.limits.time) +
                                              "内未能完成，这张图片无法使用"};
  }
  if (child.signal != 0) {
    return DecodeFailure{Kind::OverLimit, "图片解码超出内存限制或异常终止（信号 " +
                                              std::to_string(child.signal) +
                                              "），这张图片无法使用"};
  }
  if (child.too_much_output) return DecodeFailure{Kind::NotStarted, "图片解码程序的输出过大"};
  // A child that ended by itself but unsuccessfully has judged the picture, so its own error
  // output becomes the text and the kind is Refused.
  if (!child.succeeded) return helper_refusal(child, "图片无法解码");
  auto picture = parse_answer(child.out, max_side);
  if (!picture) return DecodeFailure{Kind::NotStarted, "图片解码程序的输出无法识别"};
  return std::move(*picture);
}

}  // namespace

Result<DecodedPicture, DecodeFailure> decode_picture(const PictureDecoder& decoder,
                                                     std::span<const uint8_t> bytes) {
  return run_decoder(decoder, bytes, {}, kThumbnailSide);
}

Result<Thumbnail, DecodeFailure> decode_portrait(const PictureDecoder& decoder,
                                                 std::span<const uint8_t> bytes, int x, int y,
                                                 int width, int height) {
  // max_side bounds width and height alike in parse_answer. The height serves for both because a
  // 3:4 portrait is taller than it is wide.
  auto decoded = run_decoder(decoder, bytes,
                             {"--portrait", std::to_string(x), std::to_string(y),
                              std::to_string(width), std::to_string(height)},
                             kPortraitHeight);
  if (!decoded) return std::move(decoded).error();
  // parse_answer also accepts a JPEG thumbnail or an extra copy, which are valid for
  // decode_picture but not for a portrait, so both are ruled out here.
  if (decoded.value().thumbnail.format != Format::Png || decoded.value().smaller_copy) {
    return DecodeFailure{Kind::NotStarted, "图片解码程序的输出无法识别"};
  }
  return std::move(decoded.value().thumbnail);
}

}  // namespace images
