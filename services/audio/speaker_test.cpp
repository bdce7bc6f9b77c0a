/*
 * Tests the speakers by what they leave behind: WAV files, raw output from ALSA's file device,
 * elapsed time and recorded calls. The waveform tests play tones, read the samples back and let
 * Listen turn them into stretches of pitch and length, which ExpectHeard compares with the
 * expected list. Other tests count samples, feed damaged files to ReadWav, or check refusals and
 * silent waiting. The installed speaker and the environment are shared by the whole process, so a
 * test that changes them puts them back.
 */
#include "services/audio/speaker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "services/audio/alsa_speaker.h"
#include "services/audio/audio_testing.h"
#include "services/audio/tone_plan.h"
#include "services/audio/wav_file.h"
#include "services/platform/platform_testing.h"

namespace numbrook {
namespace {

// What a listener would find in a recording: stretches of one frequency, or
// of silence (frequency 0), with their lengths.
struct Heard {
  double frequency;
  double seconds;
};

// Splits the samples into runs of one sign (or of zero) and gathers runs of
// about the same length into one stretch. A run that matches neither the
// stretch before nor the run after it is a cut half-period at a tone's edge
// and stays with the stretch before.
std::vector<Heard> Listen(const std::vector<std::int16_t>& samples, int rate) {
  struct Run {
    int sign;
    std::size_t length;
  };
  std::vector<Run> runs;
  for (std::int16_t s : samples) {
    int sign = (s > 0) - (s < 0);
    if (!runs.empty() && runs.back().sign == sign) {
      ++runs.back().length;
    } else {
      runs.push_back({sign, 1});
    }
  }
  // Allows a fifth of b plus one sample for rounding: against 50, lengths from 39 to 61 agree.
  auto near = [](double a, double b) { return std::abs(a - b) <= 0.2 * b + 1.0; };
  std::vector<Heard> heard;
  std::size_t i = 0;
  while (i < runs.size()) {
    if (runs[i].sign == 0) {
      heard.push_back({0.0, static_cast<double>(runs[i].length) / rate});
      ++i;
      continue;
    }
    std::size_t begin = i;
    double reference = static_cast<double>(runs[i].length);
    std::size_t frames = runs[i].length;
    ++i;
    while (i < runs.size() && runs[i].sign != 0) {
      double length = static_cast<double>(runs[i].length);
      // A new tone begins where a run misfits the reference but agrees with the run after it. With
      // lengths 50, 50, 10, 25, 25 the 10 stays in the first stretch, because the 25 after it does
      // not match it, and the first 25 opens a new one.
      bool next_agrees = i + 1 < runs.size() && runs[i + 1].sign != 0 &&
                         near(static_cast<double>(runs[i + 1].length), length);
      if (!near(length, reference) && next_agrees) break;
      frames += runs[i].length;
      ++i;
    }
    // Frequency from the inner runs, which are whole half-periods.
    double inner = 0;
    std::size_t count = 0;
    // The first and last runs are left out because a tone's edge may have cut them: of 50, 50, 50,
    // 10 the middle two count. With fewer than three runs nothing is left, and the length of the
    // first run serves instead.
    for (std::size_t k = begin + 1; k + 1 < i; ++k, ++count)
      inner += static_cast<double>(runs[k].length);
    double half_period = count > 0 ? inner / static_cast<double>(count) : reference;
    // A period is two half-periods: at 44100 samples a second, runs of 50 give 441 Hz.
    heard.push_back({rate / (2.0 * half_period), static_cast<double>(frames) / rate});
  }
  return heard;
}

std::string TempPath(const char* name) {
  return testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
}

struct Expect {
  int frequency;  // 0: silence
  int ticks;      // -1: a click
};

// When the counts differ, ASSERT_EQ leaves this function before the loop could index past the end
// of heard; the test that called it goes on.
void ExpectHeard(const std::vector<Heard>& heard, const std::vector<Expect>& expected) {
  ASSERT_EQ(heard.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(testing::Message()
                 << "stretch " << i << ": " << e.frequency << " Hz, " << e.ticks << " ticks");
    if (e.frequency == 0) {
      EXPECT_EQ(heard[i].frequency, 0.0);
    } else {
      EXPECT_NEAR(heard[i].frequency, e.frequency, 0.02 * e.frequency);
    }
    double seconds = e.ticks < 0 ? kClickSeconds : e.ticks * kTickSeconds;
    // A stretch's edge is found to within one period of its tone.
    double slack = e.frequency == 0 ? 1.0 / kSampleRate : 1.0 / e.frequency;
    // For one tick at 440 Hz about 0.0549 s is expected, give or take 1/440 s, about 0.0023 s.
    EXPECT_NEAR(heard[i].seconds, seconds, slack);
  }
}

// Plays the tones at their real length and reads the file while the speaker is still alive, so it
// relies on the file being complete after each tone. If no speaker can be made, the failure is
// noted and the list comes back empty.
std::vector<Heard> Record(const char* name, const std::vector<std::pair<int, int>>& tones) {
  std::string path = TempPath(name);
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker("wav:" + path, &error);
  EXPECT_NE(speaker, nullptr) << error;
  if (speaker == nullptr) return {};
  for (auto [frequency, duration] : tones) speaker->Tone(frequency, duration);
  std::vector<std::int16_t> samples;
  int rate = 0;
  EXPECT_EQ(ReadWav(path, &samples, &rate), "");
  EXPECT_EQ(rate, kSampleRate);
  std::remove(path.c_str());
  return Listen(samples, rate);
}

// The cases sit on both sides of the truncation: 5 gives 50 / 55 = 0 ticks, 6 gives 60 / 55 = 1
// and 11 gives exactly 2. For 2000000000 the product with 10 does not fit 32 bits, and a negative
// duration must give 0, not a negative count.
TEST(ToneTicksTest, CountsWholeTicksOfTheDuration) {
  struct Case {
    int duration;
    int ticks;
  } cases[] = {{0, 0},
               {1, 0},
               {5, 0},
               {6, 1},
               {10, 1},
               {11, 2},
               {16, 2},
               {20, 3},
               {55, 10},
               {-7, 0},
               {2000000000, 363636363}};
  for (const Case& c : cases)
    EXPECT_EQ(ToneTicks(c.duration), c.ticks) << "duration " << c.duration;
}

// 100 / 55 and 200 / 55 truncate to 1 and 3 ticks, so the last tone is three times as long as the
// others, not twice.
TEST(WavSpeakerTest, RightAnswerFigureRisesInThreeTones) {
  ExpectHeard(Record("right", {{440, 10}, {880, 10}, {1760, 20}}), {{440, 1}, {880, 1}, {1760, 3}});
}

TEST(WavSpeakerTest, WrongAnswerFigureIsALowFallBrokenByClicks) {
  std::vector<std::pair<int, int>> tones = {{2000, 1}, {110, 7},  {9000, 2}, {109, 7},  {2000, 3},
                                            {108, 7},  {9000, 2}, {107, 7},  {2000, 1}, {106, 7},
                                            {9000, 1}, {105, 7},  {2000, 2}, {100, 7},  {2000, 2},
                                            {100, 7},  {2000, 1}};
  // A duration of 7 is one tick (70 / 55), while 1, 2 and 3 come to none, so the high tones are
  // expected as clicks.
  std::vector<Expect> expected;
  for (auto [frequency, duration] : tones)
    expected.push_back({frequency, ToneTicks(duration) > 0 ? 1 : -1});
  ExpectHeard(Record("wrong", tones), expected);
}

// 99 and 100 Hz stand on either side of the limit between pause and tone. With 0 ticks a pause
// adds nothing to the silence, while a tone of 1000 Hz is still heard as a click.
TEST(WavSpeakerTest, BelowOneHundredHertzIsASilentPause) {
  // 50/20, 0/0 and 37/6 lie end to end: 3 + 0 + 1 ticks of one silence.
  ExpectHeard(Record("pauses", {{99, 10}, {100, 10}, {50, 20}, {0, 0}, {37, 6}, {1000, 0}}),
              {{0, 1}, {100, 1}, {0, 4}, {1000, -1}});
}

// The speaker stays open during each reading, so the sizes in the header must be right after every
// write and not only once the file is closed.
TEST(WavSpeakerTest, FileIsWholeAfterEveryTone) {
  std::string path = TempPath("whole");
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker("wav:" + path, &error);
  ASSERT_NE(speaker, nullptr) << error;
  std::size_t frames = 0;
  for (auto [frequency, duration] :
       std::vector<std::pair<int, int>>{{440, 10}, {50, 6}, {2000, 1}}) {
    speaker->Tone(frequency, duration);
    // Each tone is rounded to whole samples by itself, so the rounded counts are added up rather
    // than the seconds.
    frames +=
        static_cast<std::size_t>(std::llround(PlanTone(frequency, duration).seconds * kSampleRate));
    std::vector<std::int16_t> samples;
    int rate = 0;
    EXPECT_EQ(ReadWav(path, &samples, &rate), "") << "after " << frequency << "/" << duration;
    EXPECT_EQ(samples.size(), frames) << "after " << frequency << "/" << duration;
  }
  speaker.reset();
  std::remove(path.c_str());
}

// Each case meets a different check in ReadWav: a lost last sample upsets the RIFF size, 30 bytes
// are too few for a header, and RIFX fails the tag comparison.
TEST(WavFileTest, ReaderRejectsDamagedFiles) {
  std::string path = TempPath("damaged");
  std::string error;
  {
    auto wav = WavFile::Create(path, kSampleRate, &error);
    ASSERT_NE(wav, nullptr) << error;
    ASSERT_TRUE(wav->Append(std::vector<std::int16_t>(100, 7)));
  }
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in the samples", whole.substr(0, whole.size() - 2)},
      {"cut in the header", whole.substr(0, 30)},
      {"not RIFF", "RIFX" + whole.substr(4)},
  };
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // ReadWav opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::vector<std::int16_t> samples;
    int rate = 0;
    EXPECT_NE(ReadWav(path, &samples, &rate), "") << c.what;
  }
  std::remove(path.c_str());
}

TEST(MakeSpeakerTest, RefusesBadSettings) {
  for (const char* setting : {"", "beep", "wav:", "WAV:x.wav", "wav:/no/such/folder/x.wav"}) {
    std::string error;
    EXPECT_EQ(MakeSpeaker(setting, &error), nullptr) << setting;
    EXPECT_FALSE(error.empty()) << setting;
  }
  // No tone is played here. The auto and alsa settings give a speaker even on a machine without a
  // sound device, because the device is not opened until it is needed.
  for (const char* setting : {"auto", "alsa", "silent"}) {
    std::string error;
    EXPECT_NE(MakeSpeaker(setting, &error), nullptr) << setting;
  }
}

// A link planted where the tones go, to a file of the pupil's: the file is
// left byte for byte, and the refusal is the one line shown at start.
TEST(MakeSpeakerTest, AWavPathThatIsALinkIsRefusedAndItsTargetLeftAlone) {
  const std::string victim = TempPath("victim");
  const std::string link = TempPath("tones.wav");
  std::ofstream(victim, std::ios::binary) << "the pupil's own words";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_EQ(MakeSpeaker("wav:" + link, &error), nullptr);
  // MakeSpeaker puts the path in front and WavFile::Create supplies the cause after it; the whole
  // line is compared.
  EXPECT_EQ(error, "cannot write " + link + ": a symbolic link, not followed");
  std::ifstream in(victim, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "the pupil's own words")
      << "the link's target was written";
  std::remove(link.c_str());
  std::remove(victim.c_str());
}

TEST(SpeakerTest, TestSwitchMakesSilentReturnAtOnce) {
  // A ten-second pause: with the switch it does not wait (the bound is far
  // above any scheduling delay and far below the pause).
  setenv("NUMBROOK_TEST_TONES_DO_NOT_WAIT", "1", 1);
  std::string error;
  std::unique_ptr<Speaker> speaker = MakeSpeaker("silent", &error);
  // The switch is read while the speaker is being made, so it can be removed before the tone and
  // does not reach later tests.
  unsetenv("NUMBROOK_TEST_TONES_DO_NOT_WAIT");
  ASSERT_NE(speaker, nullptr);
  const std::int64_t start = MonotonicNanos();
  speaker->Tone(50, 1000);
  EXPECT_LT(MonotonicNanos() - start, 5'000'000'000);
}

// The planned length is the lower bound for all three speakers, whether or not a device opens. The
// longest tone is 3 ticks, about 0.165 s, so the limit of 2 s only catches a speaker that hangs.
TEST(SpeakerTest, ToneDoesNotReturnBeforeItsTicks) {
  std::string raw = TempPath("early.raw");
  std::string error;
  struct Case {
    const char* setting;
    std::unique_ptr<Speaker> speaker;
  } cases[] = {
      {"silent", MakeSpeaker("silent", &error)},
      {"alsa to a file", AlsaSpeaker::Make("file:FILE=" + raw + ",FORMAT=raw")},
      {"alsa without a device", AlsaSpeaker::Make("hw:97,0")},
  };
  for (auto& [setting, speaker] : cases) {
    ASSERT_NE(speaker, nullptr) << setting;
    for (auto [frequency, duration] :
         std::vector<std::pair<int, int>>{{440, 20}, {50, 11}, {2000, 0}}) {
      std::int64_t start = MonotonicNanos();
      speaker->Tone(frequency, duration);
      double waited = static_cast<double>(MonotonicNanos() - start) / 1e9;
      EXPECT_GE(waited, PlanTone(frequency, duration).seconds)
          << setting << " " << frequency << "/" << duration;
      EXPECT_LT(waited, 2.0) << setting << " " << frequency << "/" << duration;
    }
  }
  std::remove(raw.c_str());
}

TEST(AlsaSpeakerTest, PlaysTheSquareWaveThroughTheDevice) {
  std::string path = TempPath("alsa.raw");
  std::unique_ptr<AlsaSpeaker> speaker = AlsaSpeaker::Make("file:FILE=" + path + ",FORMAT=raw");
  ASSERT_TRUE(speaker->Sounding());
  speaker->Tone(440, 10);
  speaker->Tone(50, 10);  // a pause is not played
  speaker->Tone(1760, 20);
  speaker.reset();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first. Without the casts to unsigned char, a low byte of 128 or more
    // could be sign-extended and overwrite the high byte with ones.
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  // The tones meet with no silence between them, so Listen must part them by run length: a
  // half-period at 440 Hz is four times that at 1760 Hz.
  ExpectHeard(Listen(samples, kSampleRate), {{440, 1}, {1760, 3}});
  std::remove(path.c_str());
}

TEST(AlsaSpeakerTest, MissingDeviceWaitsSilentlyAndPrintsNothing) {
  std::unique_ptr<AlsaSpeaker> speaker = AlsaSpeaker::Make("hw:97,0");
  // Capturing starts before Sounding, because that call tries to open the device and ALSA by
  // default prints its errors to standard error.
  testing::internal::CaptureStderr();
  bool sounding = speaker->Sounding();
  std::int64_t start = MonotonicNanos();
  speaker->Tone(880, 10);
  double waited = static_cast<double>(MonotonicNanos() - start) / 1e9;
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sounding);
  EXPECT_GE(waited, kTickSeconds);
  EXPECT_EQ(printed, "");
}

TEST(ToneServiceTest, GoesToTheInstalledSpeaker) {
  RecordingSpeaker recording;
  InstallSpeaker(&recording);
  Tone();
  Tone(440, 10);
  // The installed pointer refers to a local object of this test, so it must be cleared before the
  // test ends.
  InstallSpeaker(nullptr);
  Tone(440, 0);  // back to the silent default: not recorded
  EXPECT_EQ(recording.played, (std::vector<RecordingSpeaker::Played>{{150, 16}, {440, 10}}));
}

}  // namespace
}  // namespace numbrook
