// Random whole numbers for drawing problems.
//
// Random(lo, hi) follows the value rules: r := 1 + (next raw value mod
// 32767), t := lo + r / 32767 * (hi - lo + 0.999999999999999) in double
// precision, minus 1 where t is negative (which only a negative lo allows,
// and which keeps every value of a range spanning zero equally likely),
// clamped to lo..hi, whole part returned. The raw values come from the
// standard library's generator, seeded once from the time of day on first
// use, or from SeedRandom (the --seed option) so a run can be repeated.
#ifndef NUMBROOK_SERVICES_PLATFORM_RANDOM_H_
#define NUMBROOK_SERVICES_PLATFORM_RANDOM_H_

#include <cstdint>

namespace numbrook {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::int32_t Random(std::int32_t lo, std::int32_t hi) = 0;
};

// The procedures' random(lo, hi), through the installed source.
std::int32_t Random(std::int32_t lo, std::int32_t hi);

// Seeds the standard source; without a call it seeds itself from the time
// of day on first use.
void SeedRandom(std::uint32_t seed);

// Installs a source (the caller keeps it); nullptr brings back the standard one.
// Returns the source it replaces.
RandomSource* InstallRandomSource(RandomSource* source);

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_PLATFORM_RANDOM_H_
