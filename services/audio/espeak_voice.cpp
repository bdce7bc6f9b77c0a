/*
 * Turns text into speech samples through one process-wide espeak-ng engine and passes them, slice
 * by slice, to a target set for each utterance. SynthesizeWords collects them on the calling
 * thread, while EspeakVoice has a thread that takes the newest pending words and writes their
 * slices to a sink. The C callback finds its receiver in the engine's target field, so the
 * engine's lock is held for the whole of a synthesis. The voice's own mutex guards its pending
 * words and state, and an atomic cut flag reaches into a synthesis or a sink at work.
 */
#include "services/audio/espeak_voice.h"

#include <espeak-ng/speak_lib.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "services/audio/alsa_loader.h"
#include "services/audio/wav_file.h"
#include "services/platform/shared_library.h"

namespace numbrook {
namespace {

// espeak-ng hands samples over in slices of this many milliseconds; a cut
// is noticed between two slices.
constexpr int kSliceMillis = 20;
// What ALSA is asked to keep queued ahead of the voice.
constexpr unsigned kAlsaLatencyMicros = 100000;
// The longest single wait on the device, in Write and in Finish, before the cut flag is looked at
// again.
constexpr int kAlsaWaitMillis = 20;

struct EspeakApi {
  decltype(&espeak_Initialize) initialize;
  decltype(&espeak_SetSynthCallback) set_synth_callback;
  decltype(&espeak_SetVoiceByName) set_voice_by_name;
  decltype(&espeak_Synth) synth;
};

// Receives the samples of the utterance being made; returns false to stop.
class SampleTarget {
 public:
  virtual ~SampleTarget() = default;
  virtual bool Take(const std::int16_t* samples, int count) = 0;
};

// espeak-ng keeps one global state: every use of it holds this lock.
struct Engine {
  std::mutex mutex;
  EspeakApi api{};
  bool loaded = false;
  int sample_rate = 0;
  std::string voice;  // the voice set last
  // Set only while Synthesize runs; at other times it is null and OnSamples asks for a stop.
  SampleTarget* target = nullptr;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// Returning 0 lets the synthesis go on and 1 stops it. espeak-ng passes a null wav when the
// synthesis ends, so that is answered 0 without a call to the target. The engine's lock is not
// taken here: the thread inside Synthesize already holds it.
int OnSamples(short* wav, int count, espeak_EVENT*) {
  if (wav == nullptr || count <= 0) return 0;
  SampleTarget* target = TheEngine().target;
  return target != nullptr && target->Take(wav, count) ? 0 : 1;
}

// Loads and starts espeak-ng once; the engine's lock is held. "" or why not.
std::string LoadEngine(Engine& engine) {
  if (engine.loaded) return "";
  std::string why;
  void* library = OpenLibrary(std::string(kEspeakLibrary), /*lazy=*/false,
                              "speech needs libespeak-ng1: ", &why);
  if (library == nullptr) return why;
  EspeakApi api{};
  if (!Bind(library, "espeak_Initialize", &api.initialize) ||
      !Bind(library, "espeak_SetSynthCallback", &api.set_synth_callback) ||
      !Bind(library, "espeak_SetVoiceByName", &api.set_voice_by_name) ||
      !Bind(library, "espeak_Synth", &api.synth)) {
    ::dlclose(library);
    return "speech: libespeak-ng1 lacks a function it should have";
  }
  // Without DONT_EXIT espeak-ng ends the whole process when its data is
  // missing.
  const int rate =
      api.initialize(AUDIO_OUTPUT_SYNCHRONOUS, kSliceMillis, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return "speech: espeak-ng cannot start (is espeak-ng-data installed?)";
  api.set_synth_callback(OnSamples);
  // The engine is filled in only after each step has succeeded, so after a failure loaded is still
  // false and the next call starts over.
  engine.api = api;
  engine.sample_rate = rate;
  engine.loaded = true;
  return "";
}

std::string SetVoice(Engine& engine, const std::string& voice_name) {
  const std::string wanted = voice_name.empty() ? "en" : voice_name;
  if (engine.voice == wanted) return "";
  if (engine.api.set_voice_by_name(wanted.c_str()) != EE_OK) {
    return "speech: espeak-ng has no voice '" + wanted + "'";
  }
  engine.voice = wanted;
  return "";
}

// Says `words` into `target`; the engine is loaded and its lock held.
std::string Synthesize(Engine& engine, std::string_view words, SampleTarget* target) {
  const std::string text(words);
  engine.target = target;
  // In synchronous mode this returns only after the last callback, so target may be a local object
  // of the caller. The size counts the terminating zero, which the copy in text provides.
  const espeak_ERROR result = engine.api.synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                               espeakCHARS_UTF8, nullptr, nullptr);
  engine.target = nullptr;
  return result == EE_OK ? "" : "speech: espeak-ng could not say it";
}

class CollectTarget final : public SampleTarget {
 public:
  explicit CollectTarget(std::vector<std::int16_t>* samples) : samples_(samples) {}
  bool Take(const std::int16_t* samples, int count) override {
    samples_->insert(samples_->end(), samples, samples + count);
    return true;
  }

 private:
  std::vector<std::int16_t>* samples_;
};

// The device is opened non-blocking, so a full queue shows as EAGAIN and the sink does its own
// short waits. Write and Finish use pcm_ without a test for null, so they may be called only after
// Open has succeeded.
class AlsaSpeechSink final : public SpeechSink {
 public:
  explicit AlsaSpeechSink(std::string device) : device_(std::move(device)) {}
  ~AlsaSpeechSink() override {
    if (pcm_ != nullptr) Alsa().pcm_close(pcm_);
  }

  bool Open(int sample_rate, std::string* error) override {
    if (LoadAlsa(error) == nullptr) return false;
    QuietAlsaErrors();
    rate_ = sample_rate;
    int got = Alsa().pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (got >= 0) {
      got = Alsa().pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                  static_cast<unsigned>(sample_rate), 1, kAlsaLatencyMicros);
    }
    if (got < 0) {
      // The device may be open with only its parameters refused. Clearing pcm_ keeps the
      // destructor from closing it a second time.
      if (pcm_ != nullptr) Alsa().pcm_close(pcm_);
      pcm_ = nullptr;
      *error = "speech: no sound device (" + std::string(Alsa().strerror(got)) + ")";
      return false;
    }
    return true;
  }

  // A cut leaves the loop early and still returns true, because false is kept for a failed device.
  bool Write(const std::int16_t* samples, int count, const std::atomic<bool>& cut) override {
    while (count > 0 && !cut) {
      const snd_pcm_sframes_t written =
          Alsa().pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(count));
      if (written == -EAGAIN) {
        Alsa().pcm_wait(pcm_, kAlsaWaitMillis);
        continue;
      }
      if (written < 0) {
        // An underrun or a suspend is repaired here and the same samples are tried again; an error
        // that cannot be repaired comes back negative.
        if (Alsa().pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      samples += written;
      count -= static_cast<int>(written);
    }
    return true;
  }

  void Finish(const std::atomic<bool>& cut) override {
    // A short utterance may sit below the start threshold.
    if (Alsa().pcm_state(pcm_) == SND_PCM_STATE_PREPARED) Alsa().pcm_start(pcm_);
    // Sleeps for the time still queued, at most 20 ms at a stretch: 4410 frames at 22050 Hz are
    // 200 ms, so cut is looked at about ten times. When the queue runs dry the device leaves the
    // running state, which ends the wait as well.
    while (!cut && Alsa().pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
      snd_pcm_sframes_t queued = 0;
      if (Alsa().pcm_delay(pcm_, &queued) < 0 || queued <= 0) break;
      const int millis = static_cast<int>(queued * 1000 / rate_);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(millis, kAlsaWaitMillis)));
    }
    // Reached after a cut and after a natural end alike: drop discards what is still queued, and
    // prepare makes the device ready for the next utterance.
    Alsa().pcm_drop(pcm_);
    Alsa().pcm_prepare(pcm_);
  }

 private:
  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  int rate_ = 1;
};

class WavSpeechSink final : public SpeechSink {
 public:
  explicit WavSpeechSink(std::string path) : path_(std::move(path)) {}
  bool Open(int sample_rate, std::string* error) override {
    file_ = WavFile::Create(path_, sample_rate, error);
    // The cause first: row 25 cuts what does not fit.
    if (!file_) *error = "speech: " + *error + " - " + path_;
    return file_ != nullptr;
  }
  bool Write(const std::int16_t* samples, int count, const std::atomic<bool>&) override {
    return file_->Append(std::vector<std::int16_t>(samples, samples + count));
  }
  void Finish(const std::atomic<bool>&) override {}

 private:
  std::string path_;
  std::unique_ptr<WavFile> file_;
};

class EspeakVoice final : public Voice, private SampleTarget {
 public:
  EspeakVoice(std::unique_ptr<SpeechSink> sink, std::string voice_name)
      : sink_(std::move(sink)), voice_name_(std::move(voice_name)) {}

  // stop_ is set under the lock so that the thread cannot miss it between testing its condition
  // and going to sleep. The join must come before the members are destroyed, since Run uses them
  // until it returns.
  ~EspeakVoice() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      cut_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // True means that the words are queued, not that they were heard: a device that fails while
  // speaking is reported by the next Say. Words still pending from an earlier call are replaced.
  bool Say(std::string_view words, std::string* error) override {
    std::unique_lock lock(mutex_);
    if (!started_ && !Start(error)) return false;
    if (!failure_.empty()) {
      *error = failure_;
      return false;
    }
    pending_ = words;
    has_pending_ = true;
    cut_ = true;  // whatever is being said gives way
    lock.unlock();
    wake_.notify_all();
    return true;
  }

  // Waiting on quiet_ releases mutex_, which Run needs in order to clear speaking_. When nothing
  // is being said this returns at once.
  void Hush() override {
    std::unique_lock lock(mutex_);
    has_pending_ = false;
    cut_ = true;
    wake_.notify_all();
    quiet_.wait(lock, [this] { return !speaking_; });
  }

 private:
  // The first Say: the library, the voice and the device, so that what
  // fails is reported to the first caller. mutex_ is held.
  bool Start(std::string* error) {
    // Set before anything can fail, so a failed start is not tried again and later calls get the
    // stored failure_.
    started_ = true;
    Engine& engine = TheEngine();
    std::string why;
    {
      std::lock_guard engine_lock(engine.mutex);
      why = LoadEngine(engine);
      if (why.empty()) why = SetVoice(engine, voice_name_);
    }
    if (why.empty() && !sink_->Open(engine.sample_rate, &why) && why.empty()) {
      why = "speech: the sound device failed";
    }
    if (!why.empty()) {
      failure_ = why;
      *error = why;
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || has_pending_; });
      if (stop_) return;
      const std::string words = std::move(pending_);
      has_pending_ = false;
      // Lowered under the same lock that takes the words, so a Say or Hush arriving later raises
      // it again and cuts this utterance.
      cut_ = false;
      speaking_ = true;
      lock.unlock();
      bool device_ok = true;
      {
        Engine& engine = TheEngine();
        std::lock_guard engine_lock(engine.mutex);
        device_failed_ = false;
        Synthesize(engine, words, this);
        device_ok = !device_failed_;
      }
      // Also called after a cut, when the ALSA sink must throw away its queue; skipped only when
      // the device has failed.
      if (device_ok) sink_->Finish(cut_);
      lock.lock();
      if (!device_ok) failure_ = "speech: the sound device failed";
      speaking_ = false;
      quiet_.notify_all();
    }
  }

  // Runs on the speaking thread without mutex_, which is why cut_ is atomic. A cut and a failed
  // write both stop the synthesis with false, and device_failed_ tells Run which it was.
  bool Take(const std::int16_t* samples, int count) override {
    if (cut_) return false;
    if (!sink_->Write(samples, count, cut_)) {
      device_failed_ = true;
      return false;
    }
    return !cut_;
  }

  std::unique_ptr<SpeechSink> sink_;
  std::string voice_name_;
  std::mutex mutex_;
  std::condition_variable wake_;   // work for the speaking thread
  std::condition_variable quiet_;  // speaking_ turned false
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  bool has_pending_ = false;
  bool speaking_ = false;
  std::string pending_;
  std::string failure_;  // set once the voice cannot speak
  std::atomic<bool> cut_ = false;
  bool device_failed_ = false;  // the speaking thread's own
};

}  // namespace

// A failure to load or to set the voice returns before *samples and *sample_rate are touched.
std::string SynthesizeWords(std::string_view words, const std::string& voice_name,
                            std::vector<std::int16_t>* samples, int* sample_rate) {
  Engine& engine = TheEngine();
  std::lock_guard lock(engine.mutex);
  std::string why = LoadEngine(engine);
  if (why.empty()) why = SetVoice(engine, voice_name);
  if (!why.empty()) return why;
  samples->clear();
  CollectTarget target(samples);
  *sample_rate = engine.sample_rate;
  return Synthesize(engine, words, &target);
}

std::unique_ptr<SpeechSink> MakeAlsaSpeechSink(std::string device) {
  return std::make_unique<AlsaSpeechSink>(std::move(device));
}

std::unique_ptr<SpeechSink> MakeWavSpeechSink(std::string path) {
  return std::make_unique<WavSpeechSink>(std::move(path));
}

std::unique_ptr<Voice> MakeEspeakVoice(std::unique_ptr<SpeechSink> sink, std::string voice_name) {
  return std::make_unique<EspeakVoice>(std::move(sink), std::move(voice_name));
}

}  // namespace numbrook
