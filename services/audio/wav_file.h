// A WAV file that is complete after every append.
//
// Layout (all little-endian), the canonical 44-byte PCM header:
//   0 "RIFF"  4 u32 file size - 8  8 "WAVE"
//  12 "fmt "  16 u32 16  20 u16 1 (PCM)  22 u16 1 channel  24 u32 rate
//  28 u32 rate*2 (bytes a second)  32 u16 2 (bytes a frame)  34 u16 16 bits
//  36 "data"  40 u32 bytes of samples  44 samples, signed 16-bit mono
// Each Append writes its samples, then rewrites both sizes and flushes, so
// a program killed between tones leaves a file every reader accepts.
#ifndef NUMBROOK_SERVICES_AUDIO_WAV_FILE_H_
#define NUMBROOK_SERVICES_AUDIO_WAV_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace numbrook {

// The header's size: the samples start there.
inline constexpr std::size_t kWavHeaderBytes = 44;

class WavFile {
 public:
  // Creates (or empties) the file, an owned file (owned_file.h): never
  // through a link, only a regular file of the user's own. nullptr and the
  // cause in *error (without the path) when it cannot be written or is
  // refused.
  static std::unique_ptr<WavFile> Create(const std::string& path, int sample_rate,
                                         std::string* error);
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // False once a write has failed; the file then stays as it last was whole.
  bool Append(const std::vector<std::int16_t>& samples);

 private:
  WavFile(std::FILE* file, int sample_rate) : file_(file), sample_rate_(sample_rate) {}
  bool WriteHeader();

  std::FILE* file_;
  int sample_rate_;
  std::uint32_t data_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace numbrook

#endif  // NUMBROOK_SERVICES_AUDIO_WAV_FILE_H_
