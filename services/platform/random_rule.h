// The arithmetic that turns one raw value of the generator into a whole
// number from lo to hi, apart from the generator so it can be checked value
// by value.
#ifndef NUMBROOK_SERVICES_PLATFORM_RANDOM_RULE_H_
#define NUMBROOK_SERVICES_PLATFORM_RANDOM_RULE_H_

#include <cstdint>

namespace numbrook {

// r := 1 + raw mod 32767; t := lo + r / 32767 * (hi - lo + 0.999999999999999);
// a negative t is lowered by 1 before the whole part is taken, so the whole
// part rounds down there as it does for positive t; t is held to lo..hi and
// its whole part returned. For lo >= 0 nothing is lowered; for hi < 0 every
// t is. A range that spans zero lowers only its negative part, which keeps
// hi reachable and zero no likelier than any other value.
std::int32_t RandomFromRaw(std::uint32_t raw, std::int32_t lo, std::int32_t hi);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_RANDOM_RULE_H_
