/*
 * Joins two readings of one class record: the assignments, through the connection handed in, and
 * the pupils' first tries, through a second reader opened by name. A sink sorts the tries by
 * login, and each pupil's assigned facts are then checked against them. Both readings finish
 * before a line is printed, so a failed one leaves the output empty.
 */
#include "teacher/assignments.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "history/assignment.h"
#include "history/fluency.h"
#include "history/postgres_record.h"
#include "values/printable.h"

namespace numbrook {
namespace {

char Operator(const std::string& operation) {
  if (operation == "addition") return '+';
  if (operation == "subtraction") return '-';
  if (operation == "division") return '/';
  return 'x';
}

// Each pupil's first tries, kept as the fluency rules read them.
class FactsSink final : public RecordSink {
 public:
  void Problem(const std::string& line) override { problems.push_back(line); }
  // Map entries stay where they are as others are added, so the pointer holds until PupilEnd
  // clears it.
  void Pupil(const std::string& login) override { current_ = &facts[login]; }
  void Try(const FirstTry& t) override {
    if (current_ != nullptr) current_->Show(t.op, t.first, t.second, t.right, t.ms);
  }
  void PupilEnd(bool /*whole*/) override { current_ = nullptr; }

  std::map<std::string, PupilFacts> facts;
  std::vector<std::string> problems;

 private:
  PupilFacts* current_ = nullptr;
};

int Fluent(const PupilFacts* facts, const Assignment& a) {
  // A pupil with no tries on record is fluent in nothing.
  if (facts == nullptr) return 0;
  const int operation = static_cast<int>(kOperations.find(Operator(a.operation)));
  int fluent = 0;
  // Ordered pairs are counted, so 2 x 3 and 3 x 2 are two facts; 0-10 gives 11 x 11 = 121, the
  // side * side printed as the total.
  for (int first = a.low; first <= a.high; ++first) {
    for (int second = a.low; second <= a.high; ++second) {
      fluent += facts->State(operation, first, second) == Fluency::kFluent ? 1 : 0;
    }
  }
  return fluent;
}

}  // namespace

HistoryStatus ListAssignments(ClassRecord& record, const std::string& name, std::FILE* out) {
  std::vector<PupilAssignment> pupils;
  if (HistoryStatus status = PupilAssignments(record, &pupils); !status.ok()) return status;
  FactsSink sink;
  PostgresRecord facts(name);
  facts.FirstTries({}, sink);
  if (!sink.problems.empty()) return {sink.problems.front()};
  std::size_t width = 0;
  // Measured on the printable form, since that is what gets padded.
  for (const PupilAssignment& p : pupils) width = std::max(width, Printable(p.login).size());
  for (const PupilAssignment& p : pupils) {
    const std::string login = Printable(p.login);
    std::fprintf(out, "%-*s  ", static_cast<int>(width), login.c_str());
    if (!p.assignment) {
      std::fprintf(out, "no assignment\n");
      continue;
    }
    const Assignment& a = *p.assignment;
    // Looked up by the raw login, the key the sink used, not by its printable form.
    const auto found = sink.facts.find(p.login);
    const int side = a.high - a.low + 1;
    std::fprintf(out, "%s %d-%d, %d problems: fluent in %d of %d facts\n", a.operation.c_str(),
                 a.low, a.high, a.problems,
                 Fluent(found == sink.facts.end() ? nullptr : &found->second, a), side * side);
  }
  return {};
}

}  // namespace numbrook
