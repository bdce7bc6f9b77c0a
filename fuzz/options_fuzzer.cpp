// Fuzzes the command line, its environment variables and the settings
// files with any bytes.
//
// Input: NUL-separated words; a word "=NAME=value" (starting with '=') sets
// the environment variable NAME instead of being an argument, and a word
// starting with '\x01' is the text of a settings file after it. Checked:
//   - ParseOptions never crashes and gives at most one line of error;
//   - an error line holds no control byte, C1 control or stray byte: every
//     value it echoes passed through Printable (a typed Esc cannot drive
//     the terminal through it);
//   - Printable's text is always valid UTF-8 with no control character.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "entry/options.h"

namespace {

std::map<std::string, std::string> g_environment;

const char* FakeGetenv(const char* name) {
  auto it = g_environment.find(name);
  return it == g_environment.end() ? nullptr : it->second.c_str();
}

// True when `text` is UTF-8 with no C0, DEL or C1 control in it.
bool PrintableUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x20 || lead == 0x7F) return false;
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::vector<numbrook::SettingsFile> files;
  g_environment.clear();
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view word = input.substr(start, end - start);
    if (!word.empty() && word[0] == '\x01') {
      files.push_back({.path = "/etc/numbrook.conf", .text = std::string(word.substr(1))});
    } else if (word.size() > 1 && word[0] == '=') {
      const std::size_t eq = word.find('=', 1);
      if (eq != std::string_view::npos) {
        g_environment[std::string(word.substr(1, eq - 1))] = std::string(word.substr(eq + 1));
      }
    } else {
      args.emplace_back(word);
    }
    start = end + 1;
  }
  const numbrook::ParsedOptions parsed = numbrook::ParseOptions(args, FakeGetenv, files);
  if (!PrintableUtf8(parsed.error)) std::abort();
  if (!PrintableUtf8(numbrook::Printable(input))) std::abort();
  return 0;
}
