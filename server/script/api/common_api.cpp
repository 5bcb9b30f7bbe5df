/*
 * Registers the shared script API members on an api object: the version, engineering notation,
 * packet colours and widths, console functions and functions that ignore their argument.
 * Registration stops at the first step that fails and returns its error. The number formatting is
 * a plain function, which the native only wraps.
 */
#include "script/api/common_api.h"

#include "script/api/text_bound.h"
#include "script/engine/native_args.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

using engine::register_natives;
using engine::row;
using engine::Reply;

// Builds each object completely before attaching it to its parent. If the widths fail, the colours
// are already set on api.
Result<void, std::string> add_colors(engine::Frame& f, engine::Value& api) {
  struct Pair {
    const char* name;
    const char* title;
    const char* content;
  };
  static constexpr Pair kColors[] = {
      {"Wrap", "#FF8C00", "#FFA500"},  {"Head", "#FF66CC", "#FF99CC"},  {"Preamble", "#fffd01", "#fcfc5d"},
      {"Data", "#33FFFF", "#99FFFF"},  {"Misc", "#CC6600", "#FF8000"},  {"Check", "#33FF66", "#66FF99"},
      {"Error", "#FF0000", "#FF8080"},
  };
  engine::Value colors = f.new_object();
  for (const auto& c : kColors) {
    engine::Value pair = f.new_object();
    if (auto r = f.set(pair, "Title", f.string(c.title)); !r) return r;
    if (auto r = f.set(pair, "Content", f.string(c.content)); !r) return r;
    if (auto r = f.set(colors, c.name, std::move(pair)); !r) return r;
  }
  if (auto r = f.set(api, "PacketColors", std::move(colors)); !r) return r;
  engine::Value width = f.new_object();
  if (auto r = f.set(width, "Title", f.int32(15)); !r) return r;
  if (auto r = f.set(width, "Content", f.int32(30)); !r) return r;
  return f.set(api, "PacketMaxWidth", std::move(width));
}

// Round half away from zero.
double round_away(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

// Casting a NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and the
// rest is clamped first.
int32_t saturating_i32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace

// Rounds to n significant digits, then scales by a power of 1000. For 1234.5 with 3 digits, e is 4
// and scale 0.1, so r is 1230, k is 1, m is 1.23 and the result is "1.23 k".
std::string engineering_notation(double value, int32_t digits) {
  static const char* kPrefixes[] = {"f", "p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T", "P"};
  // Anything below 4, negative numbers included, means 3 digits.
  const int n = digits >= 4 ? digits : 3;
  const double a = std::fabs(value);
  std::string text;
  int index = 5;
  // Written as a negation so that NaN takes this branch and not the one for zero.
  if (!(a <= 1e-10)) {
    const double e = std::ceil(std::log10(a));
    const double scale = std::pow(10.0, n - e);
    const double r = round_away(a * scale) / scale;
    // Rounding can bring a value back to the threshold: 1.0001e-10 becomes 1e-10 with 3 digits and
    // counts as zero.
    if (r <= 1e-10) {
      text = "0";
    } else {
      const int32_t k = saturating_i32(std::floor(std::log10(r) / 3));
      const double m = r / std::pow(10.0, 3.0 * k);
      // Index 5 is the empty prefix, so k = 1 gives "k" and k = -1 gives "m".
      index = k + 5;
      double d = std::floor(std::log10(m));
      if (std::isnan(d) || d < 0) d = 0;
      // i is the number of digits before the point; the decimals fill up to six digits in total,
      // so 12.3 is printed as "12.3000" before its trailing zeros are removed.
      const int i = static_cast<int>(d) + 1;
      const int decimals = i > 6 ? 0 : 6 - i;
      text = std::isnan(m) ? std::string("NaN") : fmt::format("{:.{}f}", m, decimals);
      while (!text.empty() && text.back() == '0') text.pop_back();
      while (!text.empty() && text.back() == '.') text.pop_back();
    }
  } else {
    text = "0";
  }
  // Counts digits only, not the point. Padding adds one character at a time until n digits are
  // there: "5" becomes "5.", "5.0" and "5.00".
  auto digit_count = [&] {
    int c = 0;
    for (char ch : text) c += ch >= '0' && ch <= '9';
    return c;
  };
  while (digit_count() < n) text += text.find('.') != std::string::npos ? "0" : ".";
  if (value < 0) text.insert(text.begin(), '-');
  // k can lead past the table, for example index 11 at 1e18, so the index is checked before the
  // lookup.
  const char* prefix = index >= 0 && index <= 10 ? kPrefixes[index] : "";
  // The space stays even when the prefix is empty, so 5 gives "5.00 ".
  return fmt::format("{} {}", text, prefix);
}

Result<void, std::string> register_common_api(engine::Frame& f, engine::Value& api) {
  if (auto r = register_natives(f, api,
                                {row("get_api_version", [] { return Reply::string(kApiVersion); }),
                                 row("engineering_notation", [](double v, int32_t digits) {
                                   return Reply::string(engineering_notation(v, digits));
                                 })});
      !r)
    return r;
  return add_colors(f, api);
}

Result<void, std::string> register_console(engine::Frame& f, engine::Value& api,
                                           std::function<void(std::string)> add) {
  // The three console functions outlive this call and share one callback through this pointer.
  auto shared = std::make_shared<std::function<void(std::string)>>(std::move(add));
  // Makes the function for one level. The closure keeps only the pointer, so level must be a
  // string that lives on, as the literals below do.
  auto at = [shared](const char* level) {
    return [shared, level](std::string m) {
      bound_text(m);
      (*shared)(fmt::format("[{}] {}", level, m));
      return Reply::undefined();
    };
  };
  return register_natives(f, api,
                          {row("console_info_msg", at("info")), row("console_warning_msg", at("warn")),
                           row("console_error_msg", at("error"))});
}

Result<void, std::string> register_ignored_text(engine::Frame& f, engine::Value& api, const char* name) {
  return register_natives(f, api, {row(name, [](std::string) { return Reply::undefined(); })});
}

Result<void, std::string> register_ignored_number(engine::Frame& f, engine::Value& api, const char* name) {
  return register_natives(f, api, {row(name, [](double) { return Reply::undefined(); })});
}

}  // namespace quarvel::script
