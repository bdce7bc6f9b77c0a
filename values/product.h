// The product's own facts, each written once: the title every screen and
// the report carry, and the help file's name. At the bottom of the house so
// that every floor reads them. (The screen's size is the display
// contract's, services/cells/backend.h; the exit statuses are
// program/exit_status.h.)
#ifndef NUMBROOK_VALUES_PRODUCT_H_
#define NUMBROOK_VALUES_PRODUCT_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace numbrook {

inline constexpr std::string_view kProductTitle = "Quizzlewhumpster 2.2";
inline constexpr std::string_view kHelpFileName = "NUMBROOK.HLP";

// The texts joined at compile time, for a constant screen description:
// Joined<kProductTitle, kSuffix>::kText, where kSuffix is a named
// std::string_view constant.
template <const std::string_view&... Parts>
struct Joined {
 private:
  static constexpr std::size_t kSize = (Parts.size() + ... + 0);
  static constexpr std::array<char, kSize> kChars = [] {
    std::array<char, kSize> chars{};
    std::size_t at = 0;
    ((Parts.copy(chars.data() + at, Parts.size()), at += Parts.size()), ...);
    return chars;
  }();

 public:
  static constexpr std::string_view kText{kChars.data(), kSize};
};

}  // namespace numbrook

#endif  // NUMBROOK_VALUES_PRODUCT_H_
