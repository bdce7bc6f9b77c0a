/*
 * Holds the one installed problem source, which it does not own, and turns a sourced problem into
 * the drill globals that the screen and the spoken words are built from.
 */
#include "drill/problem_source.h"

#include "program/globals.h"
#include "values/values.h"

namespace numbrook {
namespace {

ProblemSource* g_source = nullptr;

}  // namespace

ProblemSource* InstallProblemSource(ProblemSource* source) {
  ProblemSource* previous = g_source;
  g_source = source;
  return previous;
}

ProblemSource* InstalledProblemSource() { return g_source; }

void ShowSourcedProblem(const SourcedProblem& problem) {
  OPERAND1 = problem.first;
  OPERAND2 = problem.second;
  OPSYMBOL = std::string(1, problem.op);
  PUPILANSWER = "";
  REMAINDERTXT = "";
  HINTLABEL = "";
  HINTANSWER = "";
  long answer = 0;
  if (problem.op == '+') answer = problem.first + problem.second;
  if (problem.op == '-') answer = problem.first - problem.second;
  if (problem.op == 'x') answer = static_cast<long>(problem.first) * problem.second;
  // Whole division: 9 / 4 gives answer 2 and remainder 1. A zero divisor skips this and is shown
  // as undef below.
  if (problem.op == '/' && problem.second != 0) {
    answer = problem.first / problem.second;
    const int remainder = problem.first % problem.second;
    if (remainder != 0) REMAINDERTXT = "with remainder " + WholeToText(remainder);
  }
  // The hint was blanked above, so none lingers from the problem before.
  if (!problem.with_answer) return;
  HINTLABEL = "HINT:";
  HINTANSWER =
      problem.op == '/' && problem.second == 0 ? std::string("undef") : WholeToText(answer);
}

}  // namespace numbrook
