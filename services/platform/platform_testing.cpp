// The platform's test twins.

#include "services/platform/platform_testing.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "services/platform/local_time.h"
#include "services/platform/wav_file.h"

namespace numbrook {
namespace {

constexpr std::size_t kHeaderBytes = kWavHeaderBytes;

std::uint32_t Get32(const unsigned char* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint16_t Get16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

std::int32_t FakeClock::Reading() {
  if (script.empty()) return now;
  std::int32_t reading = script.front();
  if (script.size() > 1) script.erase(script.begin());
  return reading;
}

void FakeClock::SetTime(std::int32_t reading) {
  times_set.push_back(reading);
  now = reading;
}

void FakeClock::Advance(std::int32_t hundredths) {
  steady += hundredths;
  const std::int64_t later = static_cast<std::int64_t>(now) - 1 + hundredths;
  const std::int64_t days = later / kHundredthsPerDay - (later % kHundredthsPerDay < 0 ? 1 : 0);
  today += static_cast<std::int32_t>(days);
  now = static_cast<std::int32_t>(later - days * kHundredthsPerDay + 1);
}

void FakeClock::SetDate(std::int32_t day_number) {
  dates_set.push_back(day_number);
  today = day_number;
}

std::int32_t ScriptedRandom::Random(std::int32_t lo, std::int32_t hi) {
  if (next < script.size()) {
    std::int32_t value = script[next++];
    if (value >= lo && value <= hi) return value;
  }
  ++misses;
  return lo;
}

std::string ReadWav(const std::string& path, std::vector<std::int16_t>* samples, int* sample_rate) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot open " + path;
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 65536> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  }
  std::fclose(file);
  if (bytes.size() < kHeaderBytes) return "shorter than a header";
  const unsigned char* h = bytes.data();
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(h + 36, "data", 4) != 0) {
    return "not a PCM WAV header";
  }
  if (Get32(h + 16) != 16 || Get16(h + 20) != 1 || Get16(h + 22) != 1 || Get16(h + 34) != 16 ||
      Get16(h + 32) != 2 || Get32(h + 28) != Get32(h + 24) * 2) {
    return "not 16-bit mono PCM";
  }
  if (Get32(h + 4) != bytes.size() - 8) return "RIFF size does not match the file";
  if (Get32(h + 40) != bytes.size() - kHeaderBytes) return "data size does not match the file";
  *sample_rate = static_cast<int>(Get32(h + 24));
  samples->resize((bytes.size() - kHeaderBytes) / 2);
  for (std::size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = static_cast<std::int16_t>(Get16(h + kHeaderBytes + 2 * i));
  }
  return "";
}

bool CanTakeOtherUsers() {
  static const bool can =
      ::geteuid() == 0 && AsUser(kTestPupil, kTestPupils, [] { return true; }) == 0;
  return can;
}

int AsUser(uid_t uid, gid_t gid, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return 98;
  if (pid == 0) {
    const gid_t groups[] = {gid};
    if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 98;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace numbrook
