#include "program/answer_log.h"

#include <array>
#include <memory>
#include <string>

#include "program/answer_record.h"
#include "program/exit_status.h"
#include "services/cells/colours.h"
#include "services/data/data_file.h"
#include "services/data/file_env.h"
#include "services/data/record_codec.h"
#include "services/platform/before_wait.h"
#include "services/platform/ending.h"
#include "services/screen/boxes.h"
#include "services/screen/screen.h"
#include "values/values.h"

namespace numbrook {

NbkRecord NBK;

namespace {

// Never destroyed: whatever closes the log, however late, finds it whole.
const FileDecl& Declaration() {
  static const FileDecl* const decl = new FileDecl(AnswerLogDeclaration());
  return *decl;
}

std::array<std::uint8_t, kNbkRecordLength> g_record;
std::unique_ptr<DataFile> g_log;
FileEnv* g_log_env = nullptr;  // the environment g_log was made for
// A device error of the log is put to the pupil: the operation that met
// it is half done.
bool g_asking = false;

template <int D, int P>
void PackField(const Decimal<D, P>& value, const FieldDecl& field) {
  PackDecimal(value, field, g_record);
}
template <int N>
void PackField(const Text<N>& value, const FieldDecl& field) {
  PutText(value.View(), field, g_record);
}
template <int D, int P>
void UnpackField(Decimal<D, P>& value, const FieldDecl& field) {
  value = UnpackDecimal(field, g_record);
}
template <int N>
void UnpackField(Text<N>& value, const FieldDecl& field) {
  value = GetText(field, g_record);
}

// NBK into the record buffer and back, a field a row of kNbkFields.
void PackRecord() {
  const auto& fields = Declaration().fields;
  std::size_t i = 0;
  std::apply([&](const auto&... row) { (PackField(NBK.*row.kMember, fields[i++]), ...); },
             kNbkFields);
}

void UnpackRecord() {
  const auto& fields = Declaration().fields;
  std::size_t i = 0;
  std::apply([&](const auto&... row) { (UnpackField(NBK.*row.kMember, fields[i++]), ...); },
             kNbkFields);
}

DeviceHooks ScreenHooks() {
  DeviceHooks hooks;
  hooks.fatal = [](std::string_view report) { FatalStop(report, kExitFailure); };
  hooks.ask = [](std::string_view what, int offered) {
    g_asking = true;
    const DeviceChoice chosen = AskAboutDevice(what, offered);
    g_asking = false;
    return chosen;
  };
  return hooks;
}

// Shows the message in the stop box until the user ends the program; the
// message is built again after every Enter.
template <typename Message>
[[noreturn]] void StopLoop(Message message) {
  for (;;) StopBox(message(), kExitFailure);
}

void G_OPENFILES2(DataFile& file) {
  Text<64> FILENAME = file.Name();
  const std::string name = Trimmed(FILENAME.View());
  ShowBottomLine("OPENING FILE: " + name);
  file.Open();
  if (!TextIsTrue(file.ErrorText())) return;
  switch (file.ErrorCode()) {
    case kKeyFileMustBeRebuilt:
      ColourOverride(kBlack, kLightGrey);
      ShowBottomLine("REBUILDING KEY FILES FOR " + name);
      file.RebuildKeys();
      if (TextIsTrue(file.ErrorText())) {
        StopLoop([&] { return "Cannot Build " + name + " - Error: " + file.ErrorText(); });
      }
      ColourOverride(kLightGrey, kBlack);
      BlankArea(kScreenRows, 1, 1, kScreenColumns);
      return;
    case kFileNotFound:
      file.Create();
      if (TextIsTrue(file.ErrorText())) {
        StopLoop([&] { return "Cannot Create " + name + " - Error: " + file.ErrorText(); });
      }
      return;
    case kMemoFileNotFound:
      StopLoop([&] { return "Cannot Open Memo File for " + name + file.ErrorText(); });
    default:
      StopLoop([&] { return "Cannot Open " + name + " - Error: " + file.ErrorText(); });
  }
}

}  // namespace

void G_OPENFILES() {
  AddEndingStep(CloseAnswerLog);
  if (!g_log || g_log_env != &TheFileEnv()) {
    g_log.reset();
    g_log_env = &TheFileEnv();
    g_log = std::make_unique<DataFile>(Declaration(), g_record, *g_log_env, ScreenHooks());
  }
  G_OPENFILES2(*g_log);
  BlankArea();
}

void CloseAnswerLog() {
  // An end asked for while the pupil is asked about a device error finds
  // an operation half done: the log is left as a crash would leave it, and
  // the next start rebuilds its key file.
  if (g_log && !g_asking) g_log->Close();
}

// Both write and sync the log: what the procedure drew is shown first.
void AppendAnswer() {
  PackRecord();
  BeforeWaiting();
  g_log->Append();
}

void EmptyAnswerLog() {
  BeforeWaiting();
  g_log->Empty();
}

std::int32_t AnswerLogCurrentRecord() {
  return static_cast<std::int32_t>(g_log->CurrentRecordNumber());
}

void ClearAnswerRecordToLowest() {
  ClearToLowest(Declaration(), g_record);
  UnpackRecord();
}

void StartAnswerKeyOrder() { g_log->StartKeyOrder(); }

bool AnswerLogAtEnd() { return g_log->EndOfFile(); }

void ReadNextAnswer() {
  if (g_log->ReadNext().ok()) UnpackRecord();
}

void ReadAnswerByNumber(std::int32_t record_number) {
  if (record_number > 0 && g_log->ReadByNumber(static_cast<std::uint32_t>(record_number)).ok()) {
    UnpackRecord();
  }
}

}  // namespace numbrook
