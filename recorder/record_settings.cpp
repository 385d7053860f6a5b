#include "recorder/record_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <system_error>

namespace vq::recorder {

std::int32_t ReadFpsCorrection(std::string_view text) {
  // from_chars reads the longest decimal number at the start and ignores the
  // locale, which a Qt program sets from the environment.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) return 0;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // An exponent beyond what a double holds: huge, or tiny when it is negative.
    const std::string_view number(text.data(), static_cast<std::size_t>(end - text.data()));
    value = number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos ? 0.0 : 1.0e300;
  } else if (ec != std::errc()) {
    return 0;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(
      std::nearbyint(std::clamp(value, double{-kMaxFpsCorrection}, double{kMaxFpsCorrection})));
}

std::string RecordCaption(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string caption(name);
  std::ranges::transform(caption, caption.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return caption;
}

}  // namespace vq::recorder
