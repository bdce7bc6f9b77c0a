#include "services/audio/voice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/audio/audio_testing.h"
#include "services/audio/espeak_voice.h"
#include "services/audio/wav_file.h"
#include "services/platform/platform_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

// Seconds of speech for `words`, or a negative number when espeak-ng cannot
// speak here (the reason goes to *why).
double SpokenSeconds(const std::string& words, std::string* why) {
  std::vector<std::int16_t> samples;
  int rate = 0;
  *why = SynthesizeWords(words, "", &samples, &rate);
  if (!why->empty() || rate <= 0) return -1;
  // Leading and trailing silence do not count.
  std::size_t first = 0, last = samples.size();
  while (first < last && std::abs(samples[first]) < 200) ++first;
  while (last > first && std::abs(samples[last - 1]) < 200) --last;
  return static_cast<double>(last - first) / rate;
}

TEST(EspeakVoice, SpeechOfAPlausibleLengthForEachProblem) {
  const struct {
    const char* words;
    double at_least;
    double at_most;
  } cases[] = {
      {"seven times eight", 0.6, 3.0},
      {"twelve divided by four", 0.8, 3.5},
      {"five divided by zero", 0.8, 3.5},
      {"Not yet. Twelve times twelve is one hundred and forty-four.", 2.0, 7.0},
      {"undefined", 0.3, 2.0},
  };
  std::string why;
  for (const auto& c : cases) {
    const double seconds = SpokenSeconds(c.words, &why);
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_GE(seconds, c.at_least) << c.words;
    EXPECT_LE(seconds, c.at_most) << c.words;
  }
  EXPECT_GT(SpokenSeconds(cases[3].words, &why), SpokenSeconds(cases[0].words, &why))
      << "more words take longer";
}

TEST(EspeakVoice, AnUnknownVoiceIsReported) {
  std::vector<std::int16_t> samples;
  int rate = 0;
  EXPECT_EQ(SynthesizeWords("one", "no-such-voice-xx", &samples, &rate),
            "speech: espeak-ng has no voice 'no-such-voice-xx'");
}

TEST(EspeakVoice, SaysIntoAWavFile) {
  char path[] = "/tmp/numbrook-voice-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  std::unique_ptr<Voice> voice = MakeVoice(std::string("wav:") + path, "", &error);
  ASSERT_NE(voice, nullptr) << error;
  ASSERT_TRUE(voice->Say("seven times eight", &error)) << error;
  voice->Hush();  // may cut it short; the file stays a whole WAV
  ASSERT_TRUE(voice->Say("twelve divided by four", &error)) << error;
  // The file grows as the words are made, much faster than they are said.
  std::vector<std::int16_t> samples;
  int rate = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    // (a read in the middle of an append sees the sizes disagree)
    if (ReadWav(path, &samples, &rate).empty() &&
        samples.size() > static_cast<std::size_t>(rate) * 7 / 10) {
      break;
    }
    std::this_thread::yield();
  }
  EXPECT_GT(rate, 8000);
  EXPECT_GT(samples.size(), static_cast<std::size_t>(rate) * 7 / 10) << "the second problem whole";
  std::remove(path);
}

// A device that plays for ever: every write waits until the voice is cut.
class EndlessSink final : public SpeechSink {
 public:
  bool Open(int, std::string*) override { return true; }
  bool Write(const std::int16_t*, int, const std::atomic<bool>& cut) override {
    std::unique_lock lock(mutex);
    writes++;
    changed.notify_all();
    while (!cut) changed.wait_for(lock, std::chrono::milliseconds(1));
    return true;
  }
  void Finish(const std::atomic<bool>& cut) override {
    std::lock_guard lock(mutex);
    finished_cut.push_back(cut);
  }
  std::mutex mutex;
  std::condition_variable changed;
  int writes = 0;
  std::vector<bool> finished_cut;
};

TEST(EspeakVoice, HushCutsSpeechAndANewProblemCutsTheOldOne) {
  auto owned = std::make_unique<EndlessSink>();
  EndlessSink* sink = owned.get();
  std::unique_ptr<Voice> voice = MakeEspeakVoice(std::move(owned), "");
  std::string error;
  ASSERT_TRUE(voice->Say("seven times eight", &error)) << error;
  {
    std::unique_lock lock(sink->mutex);
    ASSERT_TRUE(
        sink->changed.wait_for(lock, std::chrono::seconds(10), [&] { return sink->writes > 0; }));
  }
  ASSERT_TRUE(voice->Say("twelve divided by four", &error));  // cuts the first
  {
    std::unique_lock lock(sink->mutex);
    ASSERT_TRUE(sink->changed.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return sink->finished_cut.size() == 1; }));
  }
  voice->Hush();  // returns only once the second is cut too
  std::lock_guard lock(sink->mutex);
  EXPECT_EQ(sink->finished_cut, (std::vector<bool>{true, true}));
}

TEST(Voice, AFailingVoiceIsToldOnceAndIsMuteAfter) {
  class Unopenable final : public SpeechSink {
   public:
    bool Open(int, std::string* error) override {
      *error = "speech: no sound device (No such file or directory)";
      return false;
    }
    bool Write(const std::int16_t*, int, const std::atomic<bool>&) override { return false; }
    void Finish(const std::atomic<bool>&) override {}
  };
  std::unique_ptr<Voice> voice = MakeEspeakVoice(std::make_unique<Unopenable>(), "");
  InstallVoice(voice.get());
  EXPECT_EQ(Say("one"), "speech: no sound device (No such file or directory)");
  EXPECT_EQ(Say("two"), "");
  Hush();  // nothing to wait for
  InstallVoice(nullptr);
  EXPECT_EQ(Say("three"), "") << "no voice: mute";
}

// Speech into a WAV path where a link stands: refused at start; and a link
// put there after the start is refused when the voice first speaks, with
// the reason the work screen shows. The link's target stays byte for byte.
TEST(EspeakVoice, AWavPathThatIsALinkIsRefusedAtStartOrAtTheFirstWords) {
  kit::ScratchFolder folder("numbrook-voice");
  ASSERT_TRUE(folder.ok());
  const std::string victim = folder / "victim";
  const std::string path = folder / "speech.wav";
  ASSERT_TRUE(kit::WriteFile(victim, "the pupil's own words"));
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  std::string error;
  EXPECT_EQ(MakeVoice("wav:" + path, "", &error), nullptr);
  EXPECT_EQ(error, "cannot write " + path + ": a symbolic link, not followed");

  std::remove(path.c_str());
  std::unique_ptr<Voice> voice = MakeVoice("wav:" + path, "", &error);
  ASSERT_NE(voice, nullptr) << error;
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  error.clear();
  EXPECT_FALSE(voice->Say("seven times eight", &error));
  EXPECT_EQ(error, "speech: a symbolic link, not followed - " + path);
  voice.reset();
  EXPECT_TRUE(kit::ReadFile(victim) == "the pupil's own words") << "the link's target was written";
}

TEST(Voice, ASettingThatIsNotAVoice) {
  std::string error;
  EXPECT_EQ(MakeVoice("loud", "", &error), nullptr);
  EXPECT_EQ(error, "expected yes or wav:PATH, got 'loud'");
  EXPECT_EQ(MakeVoice("wav:", "", &error), nullptr);
}

}  // namespace
}  // namespace numbrook
