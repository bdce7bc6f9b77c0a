// Random whole numbers: the standard generator, the installed source and
// the scripted twin.

#include "services/platform/random.h"

#include <chrono>
#include <random>
#include <utility>

#include "services/platform/random_rule.h"

namespace numbrook {
namespace {

class StandardRandom final : public RandomSource {
 public:
  std::int32_t Random(std::int32_t lo, std::int32_t hi) override {
    if (!seeded_) {
      auto now = std::chrono::system_clock::now().time_since_epoch();
      Seed(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    }
    return RandomFromRaw(static_cast<std::uint32_t>(generator_()), lo, hi);
  }

  // Setting the flag keeps the first draw from replacing this seed with the time of day.
  void Seed(std::uint32_t seed) {
    generator_.seed(seed);
    seeded_ = true;
  }

 private:
  std::mt19937 generator_;
  bool seeded_ = false;
};

StandardRandom& Standard() {
  static StandardRandom standard;
  return standard;
}

// Not owned: an installed source must outlive its stay here, because Random looks it up on each
// call.
RandomSource* installed_source = nullptr;

}  // namespace

std::int32_t RandomFromRaw(std::uint32_t raw, std::int32_t lo, std::int32_t hi) {
  double r = 1.0 + static_cast<double>(raw % 32767u);
  double low = lo;
  double high = hi;
  // For lo = -2, hi = 2 and raw = 10000, r is 10001 and t about -0.474. Lowered to -1.474, it is
  // cut to -1; unlowered, the cast would give 0.
  double t = low + r / 32767.0 * (high - low + 0.999999999999999);
  if (t < 0) t -= 1;
  if (t < low) t = low;
  // In wider ranges the fraction rounds up to a whole 1: for 0..20 the factor is exactly 21, and r
  // = 32767 would return 21 without this limit.
  if (t > high) t = high;
  return static_cast<std::int32_t>(t);
}

std::int32_t Random(std::int32_t lo, std::int32_t hi) {
  RandomSource* source = installed_source != nullptr ? installed_source : &Standard();
  return source->Random(lo, hi);
}

void SeedRandom(std::uint32_t seed) { Standard().Seed(seed); }

RandomSource* InstallRandomSource(RandomSource* source) {
  return std::exchange(installed_source, source);
}

}  // namespace numbrook
