// The WAV file written by the wav speaker.

#include "services/audio/wav_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "services/platform/owned_file.h"

namespace numbrook {
namespace {

// Creates a 16-bit mono WAV file and lets it grow. Create opens the path, wraps the descriptor in
// a stdio stream and writes a header that counts no samples; Append then puts samples after those
// already counted and rewrites the header. Both lean on data_bytes_, which gives the next write
// position and the two sizes in the header.
constexpr std::size_t kHeaderBytes = kWavHeaderBytes;

void Put16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<WavFile> WavFile::Create(const std::string& path, int sample_rate,
                                         std::string* error) {
  int fd = -1;
  if (const OwnedFileStatus status = OpenOwnedFile(path, OwnedWrite::kReplace, &fd); !status.ok()) {
    *error = status.text;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // From here the WavFile owns the stream, so a failed header write closes it through the
  // destructor.
  std::unique_ptr<WavFile> wav(new WavFile(file, sample_rate));
  if (!wav->WriteHeader()) {
    *error = std::strerror(errno);
    return nullptr;
  }
  return wav;
}

WavFile::~WavFile() { std::fclose(file_); }

// Leaves the stream just after the header, which is why Append seeks before it writes.
bool WavFile::WriteHeader() {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // With 6 bytes of samples this is 36 + 6 = 42.
  Put32(&h[4], static_cast<std::uint32_t>(kHeaderBytes - 8) + data_bytes_);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);
  Put16(&h[20], 1);
  Put16(&h[22], 1);
  Put32(&h[24], static_cast<std::uint32_t>(sample_rate_));
  Put32(&h[28], static_cast<std::uint32_t>(sample_rate_) * 2);
  Put16(&h[32], 2);
  Put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data_bytes_);
  return std::fseek(file_, 0, SEEK_SET) == 0 &&
         std::fwrite(h.data(), 1, h.size(), file_) == h.size() && std::fflush(file_) == 0;
}

bool WavFile::Append(const std::vector<std::int16_t>& samples) {
  if (failed_) return false;
  if (samples.empty()) return true;
  std::vector<unsigned char> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
    Put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  }
  // A file past 4 GiB cannot state its size; it keeps what it holds.
  if (bytes.size() > 0xFFFFFFFFu - kHeaderBytes - data_bytes_) {
    failed_ = true;
    return false;
  }
  if (std::fseek(file_, static_cast<long>(kHeaderBytes + data_bytes_), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    failed_ = true;
    return false;
  }
  // Counted only after the samples are flushed, and before WriteHeader, which reads the new total.
  data_bytes_ += static_cast<std::uint32_t>(bytes.size());
  if (!WriteHeader()) {
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace numbrook
