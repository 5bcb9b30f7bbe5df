/*
 * Fills a ScriptInfo from the raw text of a script: the header fields, the capabilities and a
 * SHA-1 digest. read_script_header ties the steps together, and none of them parses JavaScript:
 * they search the bytes, so a match inside a comment or a string counts as well. White space means
 * the Unicode set throughout, which is why trimming decodes UTF-8 by hand and the patterns list
 * the code points. The origin and file_access fields are left at their defaults.
 */
#include "scriptlib/script_header.h"

#include <openssl/evp.h>
#include <re2/re2.h>

#include <fmt/format.h>

namespace quarvel::scriptlib {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the well-formed sequence of `len` bytes at s[i]; anything odd is
// not white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  // The caller must have checked that s holds len bytes from i on. For example E2 80 83 gives
  // 0x2003, an em space.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // No white space character lies above U+FFFF, so a four-byte sequence need not be decoded;
    // 0xFFFF just fails the test.
    default: return 0xFFFF;
  }
}

std::size_t lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  // Stray continuation bytes end up here too, and decode_at then makes them count as no space.
  return 4;
}

// Any Unicode white space, as the capability tests mean \s.
constexpr const char* kSpace =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]*";

const RE2& entry_point(int which) {
  // Built on the first call and kept for the life of the process. The order is the one
  // detect_capabilities uses: decode, trigger, demo, pattern.
  static const RE2* const patterns[4] = {
      new RE2(fmt::format("function{}on_decode_signals{}\\(", kSpace, kSpace)),
      new RE2(fmt::format("function{}on_build_trigger{}\\(", kSpace, kSpace)),
      new RE2(fmt::format("function{}on_build_demo_signals{}\\(", kSpace, kSpace)),
      new RE2(fmt::format("function{}on_pattern_generate{}\\(", kSpace, kSpace)),
  };
  return *patterns[which];
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = lead_length(static_cast<unsigned char>(s[0]));
    // The length test comes first, so a sequence cut off at the end is kept and never read past.
    if (len > s.size() || !is_unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Steps back over at most three continuation bytes to find the lead byte. With "y" C2 85 it
    // stops at C2, the two bytes decode to U+0085, and both are removed.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t len = s.size() - start;
    if (lead_length(static_cast<unsigned char>(s[start])) != len || !is_unicode_space(decode_at(s, start, len))) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string header_value(std::string_view text, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + open.size();
  // Searching from behind the opening marker skips a closing marker that stands before it.
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return {};
  return std::string(trim_unicode(text.substr(from, end - from)));
}

ScriptCaps detect_capabilities(std::string_view text) {
  const re2::StringPiece piece(text.data(), text.size());
  ScriptCaps caps;
  caps.decode = RE2::PartialMatch(piece, entry_point(0));
  caps.trigger = RE2::PartialMatch(piece, entry_point(1));
  // A plain search: the name alone is enough, with no "function" before it or bracket after it.
  caps.builder = text.find("on_build_signals") != std::string_view::npos;
  caps.builder_object = text.find("Quarvel.BuilderObject") != std::string_view::npos;
  caps.demo = RE2::PartialMatch(piece, entry_point(2));
  caps.pattern = RE2::PartialMatch(piece, entry_point(3));
  return caps;
}

Sha1 sha1_of(std::string_view bytes) {
  Sha1 digest{};
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
  return digest;
}

std::string sha1_hex(const Sha1& digest) {
  std::string out;
  out.reserve(40);
  // Two digits per byte keep a leading zero: 0x0A becomes "0a".
  for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

ScriptInfo read_script_header(std::string_view file_name, std::string_view text) {
  ScriptInfo info;
  info.file_name = std::string(file_name);
  info.name = header_value(text, "NAME");
  // Also covers a NAME that holds only white space, since it is trimmed to nothing.
  if (info.name.empty()) info.name = info.file_name;
  info.version = header_value(text, "VERSION");
  info.author = header_value(text, "AUTHOR_NAME");
  info.description = header_value(text, "DESCRIPTION");
  info.help_url = header_value(text, "HELP_URL");
  info.release_notes = header_value(text, "RELEASE_NOTES");
  // The digest covers the whole text, header included, so a changed version line changes it too.
  info.sha1 = sha1_of(text);
  info.capabilities = detect_capabilities(text);
  return info;
}

}  // namespace quarvel::scriptlib
