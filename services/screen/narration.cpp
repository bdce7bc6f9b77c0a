/*
 * Turns what the screen runtime draws into two things for one installed narrator: lines to tell,
 * sent through Tell, and the prompt that says what the keys answer now, set through Ask. All state
 * sits in a single Narration record reached by N(), which InstallNarrator starts afresh. Labels
 * and hints are not stored with a field but found from the positions of the screen's texts.
 * Changed display elements gather in that record until KeyAwaited tells them as one line, and Tell
 * flushes them first so that the order of events is kept.
 */
#include "services/screen/narration.h"

#include <map>
#include <string>
#include <utility>

#include "services/screen/picture.h"
#include "services/screen/runtime.h"
#include "values/values.h"

namespace numbrook {
namespace {

// Elements are known by their screen description's address, so the same ScreenDesc object has to
// be passed for a screen throughout.
struct Narration {
  Narrator* narrator = nullptr;
  Prompt prompt;         // what the keys answer now
  Prompt before_help;    // what they answered before the help window opened
  std::string gathered;  // element changes not yet told
  // The text last told of each element, by screen and element number.
  std::map<std::pair<const ScreenDesc*, int>, std::string> told;
};

Narration& N() {
  static Narration narration;
  return narration;
}

// Words are told with single blanks: the screen's alignment means nothing
// to the ear.
std::string Squeezed(std::string_view text) {
  // A blank is added only after a non-blank, which drops leading blanks and folds runs; at most
  // one is then left at the end to remove. "  how   many: " becomes "how many:".
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Tells worded text from rules, brackets and bare numbers, which make no label or hint. "(20 thru
// 100)" passes by its "thru".
bool HasLetter(std::string_view text) {
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

Prompt PromptOf(Prompt::Kind kind, int current = 0) {
  Prompt prompt;
  prompt.kind = kind;
  prompt.current = current;
  return prompt;
}

// The worded text nearest to the left of a cell on its row, or "".
std::string LabelAt(const ScreenDesc& screen, int row, int column) {
  // Nearness goes by the column where a text starts, not where it ends. For a field in column 12
  // with texts in columns 2 and 17 of its row, the one in 2 is taken.
  const TextDesc* best = nullptr;
  for (const TextDesc& text : screen.texts) {
    if (text.row != row || text.column >= column || !HasLetter(text.text)) continue;
    if (best == nullptr || text.column > best->column) best = &text;
  }
  return best ? Squeezed(best->text) : std::string();
}

// The worded text drawn to the right of a field on its row, before any
// other field or element there (which would own it as its label), or "".
std::string HintBeside(const ScreenDesc& screen, const FieldDesc& field) {
  // The first cell after the field: a 3-wide field in column 12 ends at 15, so a text in column 17
  // can be its hint.
  const int end = field.column + PictureWidth(field.picture);
  const TextDesc* best = nullptr;
  for (const TextDesc& text : screen.texts) {
    if (text.row != field.row || text.column < end || !HasLetter(text.text)) continue;
    if (best == nullptr || text.column < best->column) best = &text;
  }
  if (best == nullptr) return {};
  auto between = [&](int row, int column) {
    return row == field.row && column >= end && column < best->column;
  };
  for (const FieldDesc& other : screen.fields) {
    // A placeholder does not claim the text as a label, so one standing between does not block the
    // hint.
    if (other.kind != FieldKind::kPlaceholder && between(other.row, other.column)) return {};
  }
  for (const ElementDesc& element : screen.elements) {
    if (between(element.row, element.column)) return {};
  }
  return Squeezed(best->text);
}

// An entry's text as the pupil typed it: a time or date whose last places
// are still blank is read up to its last digit ("4" for "4 :  "), since
// its separators alone say nothing that was typed.
std::string AsTyped(const Picture& picture, std::string_view shown) {
  if (PictureTemplate(picture).empty()) return Squeezed(shown);
  // "12:3 " is read as "12:3", while "  :  " has no digit and gives an empty text, which
  // EntryFocused words as "(empty)".
  const std::size_t last = shown.find_last_of("0123456789");
  return last == std::string_view::npos ? std::string() : Squeezed(shown.substr(0, last + 1));
}

// What an entry takes, in words: its own, else the hint beside it without
// its brackets, else what its picture takes.
std::string Takes(const ScreenDesc& screen, const FieldDesc& field) {
  if (!field.takes.empty()) return std::string(field.takes);
  std::string hint = HintBeside(screen, field);
  // The size test keeps a bare "()" from being reduced to nothing.
  if (hint.size() > 2 && hint.front() == '(' && hint.back() == ')') {
    hint = hint.substr(1, hint.size() - 2);
  }
  if (!hint.empty()) return hint;
  const std::string width = std::to_string(PictureWidth(field.picture));
  switch (field.picture.kind) {
    case PictureKind::kText:
      return (field.options.required ? "1 to " : "at most ") + width + " characters";
    case PictureKind::kNumeric:
      return std::string(field.options.required ? "a number other than 0" : "a number") +
             ", at most " + width + " digits";
    case PictureKind::kTime:
      return PictureWidth(field.picture) == 8 ? "a time as hh:mm:ss" : "a time as hh:mm";
    case PictureKind::kDate:
      return "a date as mm/dd/yy";
    // Falls out to an empty text, for which EntryRefused says just "not taken."
    case PictureKind::kNone:
      break;
  }
  return {};
}

// What the keys answer from now on.
void Ask(const Prompt& prompt) {
  // Needs an installed narrator, which the callers check first. The prompt is also kept here so
  // that HelpShown can save it.
  Narration& n = N();
  n.prompt = prompt;
  n.narrator->SetPrompt(n.prompt);
}

void Tell(std::string_view line) {
  Narration& n = N();
  if (n.narrator == nullptr) return;
  // Element changes gathered so far happened before this line, so they are told before it, even
  // when the line itself turns out blank.
  narration::KeyAwaited();
  const std::string said = Squeezed(line);
  if (!said.empty()) n.narrator->Line(said);
}

}  // namespace

Narrator* InstallNarrator(Narrator* narrator) {
  Narrator* replaced = N().narrator;
  // Drops the whole record, so a new narrator starts with no prompt, no remembered values and none
  // of the changes gathered for the former one.
  N() = Narration{};
  N().narrator = narrator;
  return replaced;
}

bool Narrating() { return N().narrator != nullptr; }

void Narrate(std::string_view line) { Tell(line); }

void NarrateRefusal(int field) {
  const Window& top = Top();
  if (!Narrating() || top.desc == nullptr) return;
  // Fields count from 1 here and from 0 in the description; a number outside the screen's fields
  // is ignored.
  if (field < 1 || field > static_cast<int>(top.desc->fields.size())) return;
  narration::EntryRefused(*top.desc, top.desc->fields[field - 1]);
}

namespace narration {

void ScreenOpened(const ScreenDesc& screen) {
  Narration& n = N();
  if (n.narrator == nullptr) return;
  // Forgets what was told of this screen's elements, so that a reopened screen tells its values
  // again even if they are the same. Other screens keep theirs.
  for (auto it = n.told.begin(); it != n.told.end();) {
    // erase returns the next position, so the loop header must not advance the iterator as well.
    it = it->first.first == &screen ? n.told.erase(it) : std::next(it);
  }
  if (!screen.texts.empty()) Tell(screen.texts.front().text);
}

void EntryFocused(const ScreenDesc& screen, const FieldDesc& field, std::string_view shown) {
  if (N().narrator == nullptr) return;
  Prompt prompt = PromptOf(Prompt::Kind::kEntry);
  const std::string label = LabelAt(screen, field.row, field.column);
  // With no label the prompt still goes out, with an empty line, so that the keys are not taken to
  // answer the field before it.
  if (!label.empty()) {
    const std::string value = AsTyped(field.picture, shown);
    const std::string hint = HintBeside(screen, field);
    prompt.line = Capitalised(label) + " " + (value.empty() ? "(empty)" : value) +
                  (hint.empty() ? "" : " " + hint);
  }
  Ask(prompt);
}

void EntryRefused(const ScreenDesc& screen, const FieldDesc& field) {
  if (N().narrator == nullptr) return;
  const std::string takes = Takes(screen, field);
  Tell(takes.empty() ? std::string("not taken.") : "not taken: " + takes);
}

// `highlight` counts from 0 and must be an item of the field; the line counts from 1. With items
// "no" and "yes" beside "which:", highlight 1 gives "Which: yes, 2 of 2".
void MenuFocused(const ScreenDesc& screen, const FieldDesc& field, int highlight) {
  if (N().narrator == nullptr || field.items.empty()) return;
  Prompt prompt = PromptOf(Prompt::Kind::kMenu, highlight);
  for (const MenuItemDesc& item : field.items) prompt.choices.push_back(Squeezed(item.text));
  const std::string label = LabelAt(screen, field.row, field.column);
  prompt.line = (label.empty() ? "" : Capitalised(label) + " ") + prompt.choices[highlight] + ", " +
                std::to_string(highlight + 1) + " of " + std::to_string(field.items.size());
  Ask(prompt);
}

void ElementShown(const ScreenDesc& screen, int element, std::string_view text) {
  Narration& n = N();
  if (n.narrator == nullptr) return;
  const ElementDesc& desc = screen.elements[element - 1];
  const std::string label = LabelAt(screen, desc.row, desc.column);
  if (label.empty()) return;
  const std::string value = Squeezed(text);
  // An element not yet told gets an empty entry here, so a blank first value counts as unchanged
  // and is not told.
  std::string& told = n.told[{&screen, element}];
  if (told == value) return;
  told = value;
  if (!n.gathered.empty()) n.gathered += ", ";
  // Changes are joined by commas, in the order they were shown; an element that changes twice
  // before a key appears twice.
  n.gathered += label + " " + value;
}

void Shown(std::string_view text) { Tell(text); }

void StopBoxShown(std::string_view quoted, std::string_view prompt) {
  if (N().narrator == nullptr) return;
  Tell(std::string(quoted) + " " + std::string(prompt));
  Ask(PromptOf(Prompt::Kind::kStop));
}

void ChoiceBoxShown(std::string_view message) { Tell(message); }

void ChoiceAwaited(std::span<const std::string_view> choices, int chosen) {
  if (N().narrator == nullptr) return;
  Prompt prompt = PromptOf(Prompt::Kind::kChoice, chosen);
  std::string listed;
  for (std::string_view choice : choices) {
    prompt.choices.emplace_back(choice);
    listed += (listed.empty() ? "" : ", ") + std::string(choice);
  }
  // `chosen` is an index from 0. For "Yes" and "No" with 1 chosen the line is "Choose Yes, No (now
  // No)."
  prompt.line = "Choose " + listed + " (now " + std::string(choices[chosen]) + ").";
  Ask(prompt);
}

void HelpShown(std::string_view name, const HelpTopic& topic) {
  Narration& n = N();
  if (n.narrator == nullptr) return;
  Tell("Help: " + std::string(name));
  if (!topic.error.empty()) Tell(topic.error);
  for (const std::string& line : topic.lines) Tell(line);
  Prompt prompt = PromptOf(Prompt::Kind::kHelp);
  prompt.line = "Type esc to close the help.";
  // Has to come before Ask, which overwrites the current prompt with the help's own.
  n.before_help = n.prompt;
  Ask(prompt);
}

void HelpClosed() {
  Narration& n = N();
  if (n.narrator == nullptr) return;
  Ask(n.before_help);
}

void KeyAwaited() {
  Narration& n = N();
  if (n.narrator == nullptr || n.gathered.empty()) return;
  const std::string line = std::move(n.gathered);
  // A moved-from string has no set content, so it is cleared outright; otherwise old changes could
  // be told again.
  n.gathered.clear();
  n.narrator->Line(line);
}

}  // namespace narration
}  // namespace numbrook
