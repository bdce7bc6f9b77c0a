/*
 * Refuses a WAV file unless its tags, format fields and both sizes agree with what was read, and
 * only then decodes the samples. The first mismatch is returned as text. The caller's samples and
 * rate are written after the last check, so a refused file leaves them as they were.
 */
#include "services/audio/audio_testing.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "services/audio/wav_file.h"

namespace numbrook {
namespace {

constexpr std::size_t kHeaderBytes = kWavHeaderBytes;

std::uint32_t Get32(const unsigned char* at) {
  // The top byte is widened to unsigned before its shift, since a byte of 128 or more moved up by
  // 24 would not fit a signed int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint16_t Get16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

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
  // RIFF counts what follows its first 8 bytes: a file of 244 bytes must say 236 here.
  if (Get32(h + 4) != bytes.size() - 8) return "RIFF size does not match the file";
  if (Get32(h + 40) != bytes.size() - kHeaderBytes) return "data size does not match the file";
  *sample_rate = static_cast<int>(Get32(h + 24));
  samples->resize((bytes.size() - kHeaderBytes) / 2);
  for (std::size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = static_cast<std::int16_t>(Get16(h + kHeaderBytes + 2 * i));
  }
  return "";
}

}  // namespace numbrook
