// The WAV file written by the wav speaker, and its reader.

#include "services/platform/wav_file.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace numbrook {
namespace {

// 12 bytes of RIFF and form type, 24 of the fmt chunk and 8 of the data chunk's name and size;
// samples start right after.
constexpr std::size_t kHeaderBytes = 44;

// Storing byte by byte, low byte first, gives the file's order whatever the host's byte order is.
void Put16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* at) {
  // The top byte is widened to unsigned before the shift, since a set high bit would not fit an
  // int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint16_t Get16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

std::unique_ptr<WavFile> WavFile::Create(const std::string& path, int sample_rate,
                                         std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WavFile> wav(new WavFile(file, sample_rate));
  // The object already owns the file, so returning early closes it; the message is built before
  // that, while errno still tells of the failed write.
  if (!wav->WriteHeader()) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return wav;
}

WavFile::~WavFile() { std::fclose(file_); }

// Writes the whole header afresh from data_bytes_. Create calls it for an empty file and Append
// after each block, so the sizes on disk keep up with the samples.
bool WavFile::WriteHeader() {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 100 samples make 200 data bytes and a RIFF
  // size of 236.
  Put32(&h[4], static_cast<std::uint32_t>(kHeaderBytes - 8) + data_bytes_);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);
  Put16(&h[20], 1);
  Put16(&h[22], 1);
  Put32(&h[24], static_cast<std::uint32_t>(sample_rate_));
  // Bytes per second: one channel of two-byte samples.
  Put32(&h[28], static_cast<std::uint32_t>(sample_rate_) * 2);
  Put16(&h[32], 2);
  Put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data_bytes_);
  return std::fseek(file_, 0, SEEK_SET) == 0 &&
         std::fwrite(h.data(), 1, h.size(), file_) == h.size() && std::fflush(file_) == 0;
}

// A failure sticks: after one, each later call returns false without touching the file.
bool WavFile::Append(const std::vector<std::int16_t>& samples) {
  if (failed_) return false;
  if (samples.empty()) return true;
  std::vector<unsigned char> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    Put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  }
  // A file past 4 GiB cannot state its size; it keeps what it holds.
  if (bytes.size() > 0xFFFFFFFFu - kHeaderBytes - data_bytes_) {
    failed_ = true;
    return false;
  }
  // WriteHeader leaves the position at byte 44, so without this seek a second block would
  // overwrite the first.
  if (std::fseek(file_, static_cast<long>(kHeaderBytes + data_bytes_), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    failed_ = true;
    return false;
  }
  // Counted only once the samples are flushed, so the header does not claim data that failed to go
  // out.
  data_bytes_ += static_cast<std::uint32_t>(bytes.size());
  if (!WriteHeader()) {
    failed_ = true;
    return false;
  }
  return true;
}

// Returns the reason for a failure, or an empty text on success. Both outputs stay untouched until
// every check has passed. Only the fixed layout that WriteHeader makes is accepted; a file with
// further chunks is refused.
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
  // The reads at fixed offsets below rely on these 44 bytes being there.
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
  // An odd last byte is dropped, as it makes no whole sample.
  samples->resize((bytes.size() - kHeaderBytes) / 2);
  for (std::size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = static_cast<std::int16_t>(Get16(h + kHeaderBytes + 2 * i));
  }
  return "";
}

}  // namespace numbrook
