/*
 * Rebuilds what a pupil knows by replaying the record in the constructor, then deals out one
 * sitting from queues of fact indices set up there. Next draws on those queues in a fixed
 * precedence and remembers what it gave and why; Answered uses that memory to judge the attempt
 * and to put the fact into rehearsal. So each Next must be followed by the attempts at its problem
 * before the following Next. During the sitting a fact's state changes only on a missed first try:
 * a fact answered fast does not become known within the same plan.
 */
#include "practice/plan.h"

#include <algorithm>
#include <utility>

namespace numbrook {
namespace {

// The lower middle of values already sorted.
std::int64_t LowerMedian(const std::vector<std::int64_t>& sorted) {
  // Needs at least one value, as the unsigned size would wrap at zero. Four values give index 1,
  // five give index 2.
  return sorted[(sorted.size() - 1) / 2];
}

// Whole days of the real time.
std::int64_t DayOf(std::int64_t utc) {
  // Rounds down before 1970 too, where plain division would round towards zero: -1 gives day -1,
  // not 0.
  return utc >= 0 ? utc / kSecondsPerDay : -((-utc + kSecondsPerDay - 1) / kSecondsPerDay);
}

// The new-fact limit after a sitting whose check found `kept` of `asked`
// new facts still right and fast.
int Adapted(int limit, int kept, int asked) {
  // Without this, 0 of 0 would count as all kept and raise the limit.
  if (asked == 0) return limit;
  if (kept == asked) ++limit;
  // Of three facts, one kept lowers the limit (2 < 3); of two, one kept leaves it alone.
  if (kept * 2 < asked) --limit;
  return std::clamp(limit, kFewestNewFacts, kMostNewFacts);
}

}  // namespace

PracticePlan::PracticePlan(const std::vector<PastSitting>& record, const PracticeRequest& request)
    : request_(request),
      side_(std::max(1, request.high - request.low + 1)),
      facts_(static_cast<std::size_t>(side_ * side_)),
      today_(DayOf(request.now_utc)),
      random_(request.seed) {
  // Must come first: the lists below are sorted out from the states and checks_ it fills in.
  ReadRecord(record);
  for (int i = 0; i < side_ * side_; ++i) {
    const FactState& f = facts_[i];
    if (f.state == State::kUnseen) placement_.push_back(i);
    const bool checked = std::find(checks_.begin(), checks_.end(), i) != checks_.end();
    // A fact waiting to be checked is not also offered as a new one; if missed there, it goes into
    // rehearsal instead.
    if (f.state == State::kNew && !checked) new_facts_.push_back(i);
    if (f.state == State::kKnown) round_.push_back(i);
  }
  // Reviews: the most overdue first, then by fact.
  for (int i : round_) {
    const bool checked = std::find(checks_.begin(), checks_.end(), i) != checks_.end();
    if (!checked && today_ >= facts_[i].step_day + kReviewDays[facts_[i].step]) {
      reviews_.push_back(i);
    }
  }
  // Ties stay in index order only because round_ is still unshuffled when reviews_ is built from
  // it.
  std::stable_sort(reviews_.begin(), reviews_.end(), [&](int a, int b) {
    return facts_[a].step_day + kReviewDays[facts_[a].step] <
           facts_[b].step_day + kReviewDays[facts_[b].step];
  });
  for (std::vector<int>* list : {&placement_, &new_facts_, &round_}) {
    // A Fisher-Yates shuffle from the back. The three lists share one generator, so changing their
    // order changes the sitting a seed gives.
    for (std::size_t i = list->size(); i > 1; --i) {
      std::swap((*list)[i - 1], (*list)[Draw(static_cast<int>(i))]);
    }
  }
  // Final at once when there is nothing to check; else once checked.
  new_fact_limit_ = previous_limit_;
}

int PracticePlan::Index(const Fact& fact) const {
  if (fact.op != request_.op || fact.first < request_.low || fact.second < request_.low ||
      fact.first > request_.high || fact.second > request_.high) {
    return -1;
  }
  // Row by row: from 0 to 12, 7 x 8 is 7 * 13 + 8 = 99, and FactAt turns 99 back into 99 / 13 = 7
  // and 99 % 13 = 8.
  return (fact.first - request_.low) * side_ + (fact.second - request_.low);
}

Fact PracticePlan::FactAt(int index) const {
  return {request_.op, request_.low + index / side_, request_.low + index % side_};
}

int PracticePlan::KnownFacts() const {
  return static_cast<int>(std::count_if(
      facts_.begin(), facts_.end(), [](const FactState& f) { return f.state == State::kKnown; }));
}

// Scales a 32-bit draw to 0 .. bound - 1 by keeping the top half of a 64-bit product: half the
// range with bound 10 gives 5. The standard fixes mt19937's output but not that of
// uniform_int_distribution, so this repeats across libraries.
int PracticePlan::Draw(int bound) {
  return static_cast<int>(
      (static_cast<std::uint64_t>(random_()) * static_cast<std::uint64_t>(bound)) >> 32);
}

void PracticePlan::ReadRecord(const std::vector<PastSitting>& record) {
  // The replay judges attempts by fast_ms_, so the whole record is timed before any sitting is
  // replayed.
  ReadFastMs(record);
  std::vector<int> last_new;  // the latest practice sitting's new facts
  for (const PastSitting& sitting : record) {
    int kept = 0;
    std::vector<int> shown = ReplaySitting(sitting, last_new, &kept);
    // Other runs, and practice outside this range, leave the limit and the facts to check as they
    // were; the replay has already updated the states.
    if (!sitting.practice || !met_in_sitting_) continue;
    previous_limit_ = Adapted(previous_limit_, kept, static_cast<int>(last_new.size()));
    last_new = std::move(shown);
  }
  checks_ = last_new;
}

void PracticePlan::ReadFastMs(const std::vector<PastSitting>& record) {
  // The quickest quarter of the facts never missed, by each one's median
  // time, at least four such facts.
  std::vector<std::vector<std::int64_t>> times(facts_.size());
  std::vector<bool> missed(facts_.size(), false);
  for (const PastSitting& sitting : record) {
    for (const PastTry& t : sitting.tries) {
      const int i = Index(t.fact);
      if (i < 0 || t.after_hint) continue;
      if (t.right) times[i].push_back(t.ms);
      if (!t.right) missed[i] = true;
    }
  }
  std::vector<std::int64_t> medians;
  for (std::size_t i = 0; i < facts_.size(); ++i) {
    if (missed[i] || times[i].empty()) continue;
    std::sort(times[i].begin(), times[i].end());
    medians.push_back(LowerMedian(times[i]));
  }
  if (medians.size() < 4) return;
  std::sort(medians.begin(), medians.end());
  // Four or more medians leave at least one here. Eight keep two: 4000 and 4200 give 4000, so fast
  // becomes 6000 ms.
  medians.resize(medians.size() / 4);
  fast_ms_ = std::max(kPracticeFastMs, LowerMedian(medians) + kTypingAllowanceMs);
}

std::vector<int> PracticePlan::ReplaySitting(const PastSitting& sitting,
                                             const std::vector<int>& last_new, int* kept) {
  const std::int64_t day = DayOf(sitting.started_utc);
  std::vector<bool> met(facts_.size(), false);
  std::vector<bool> first_tried(facts_.size(), false);
  std::vector<int> shown;  // facts whose first attempt had the answer showing
  met_in_sitting_ = false;
  for (const PastTry& t : sitting.tries) {
    const int i = Index(t.fact);
    if (i < 0) continue;
    met_in_sitting_ = true;
    // A hint after a miss does not count as shown new, since the miss has already set met.
    if (!met[i] && t.after_hint) shown.push_back(i);
    met[i] = true;
    if (t.after_hint) {
      // Seeing the answer never takes a known fact back to new.
      if (facts_[i].state == State::kUnseen) facts_[i].state = State::kNew;
      continue;
    }
    const bool fast = t.right && t.ms <= fast_ms_;
    if (!first_tried[i] && fast &&
        std::find(last_new.begin(), last_new.end(), i) != last_new.end()) {
      ++*kept;
    }
    first_tried[i] = true;
    Show(facts_[i], t.right, fast, day);
  }
  return shown;
}

// A slow right answer leaves a known fact's step and day untouched. Known on day 0, a fact fast on
// day 1 reaches step 1, due on day 4; fast on day 2 changes nothing. The last step repeats every
// 30 days.
void PracticePlan::Show(FactState& f, bool right, bool fast, std::int64_t day) {
  if (!right) {
    f = {State::kNew, 0, day};
  } else if (!fast) {
    if (f.state == State::kUnseen) f.state = State::kNew;
  } else if (f.state != State::kKnown) {
    f = {State::kKnown, 0, day};
  } else if (day >= f.step_day + kReviewDays[f.step]) {
    f.step = std::min<int>(f.step + 1, kReviewDays.size() - 1);
    f.step_day = day;
  }
}

// Next has already counted the problem on the screen in position_, so gap 0 means the very next
// problem and gap 1 leaves one other between.
void PracticePlan::ScheduleAfter(int index, int rung) {
  rehearsing_.push_back({index, rung, position_ + kRehearsalGaps[rung], entered_++});
}

// Takes the entry out of the list; the fact returns only if Answered schedules it again.
std::optional<PracticePlan::Rehearsal> PracticePlan::DueRehearsal() {
  auto best = rehearsing_.end();
  for (auto r = rehearsing_.begin(); r != rehearsing_.end(); ++r) {
    if (r->due > position_) continue;
    if (best == rehearsing_.end() ||
        std::pair(r->due, r->order) < std::pair(best->due, best->order)) {
      best = r;
    }
  }
  if (best == rehearsing_.end()) return std::nullopt;
  const Rehearsal due = *best;
  rehearsing_.erase(best);
  return due;
}

bool PracticePlan::MayIntroduce() const {
  if (introduced_ >= static_cast<std::size_t>(new_fact_limit_) ||
      introduced_ >= new_facts_.size()) {
    return false;
  }
  if (introduced_ == 0) return true;
  const int last = new_facts_[introduced_ - 1];
  for (const Rehearsal& r : rehearsing_) {
    // Rung 3 is the gap of 4, so the last new fact must have passed the gap of 2. A miss puts it
    // back on rung 1 and holds up the next one longer.
    if (r.fact == last && r.rung < 3) return false;
  }
  return known_since_new_ >= std::min<int>(kKnownBeforeNewFact, static_cast<int>(round_.size()));
}

std::optional<int> PracticePlan::KnownFiller() {
  auto usable = [&](int i) {
    if (i == current_ || facts_[i].state != State::kKnown) return false;
    return std::none_of(rehearsing_.begin(), rehearsing_.end(),
                        [&](const Rehearsal& r) { return r.fact == i; });
  };
  while (reviewed_ < reviews_.size()) {
    // A review passed over here is not tried again as a review, but it still has its place in the
    // round.
    const int i = reviews_[reviewed_++];
    if (usable(i)) return i;
  }
  // One lap at most, so the search ends when every known fact is on the screen or in rehearsal.
  for (std::size_t tried = 0; tried < round_.size(); ++tried) {
    const int i = round_[round_at_];
    round_at_ = (round_at_ + 1) % round_.size();
    if (usable(i)) return i;
  }
  return std::nullopt;
}

void PracticePlan::SettleLimit() {
  new_fact_limit_ = Adapted(previous_limit_, checks_kept_, static_cast<int>(checks_.size()));
}

ChosenProblem PracticePlan::Next() {
  ChosenProblem chosen;
  int index = -1;
  current_rung_ = 0;
  if (placed_ < placement_.size()) {
    index = placement_[placed_++];
    current_kind_ = Kind::kPlacement;
  } else if (checked_ < checks_.size()) {
    index = checks_[checked_++];
    current_kind_ = Kind::kCheck;
  } else if (std::optional<Rehearsal> due = DueRehearsal()) {
    index = due->fact;
    current_rung_ = due->rung;
    current_kind_ = Kind::kRehearsal;
  } else if (MayIntroduce()) {
    index = new_facts_[introduced_++];
    known_since_new_ = 0;
    chosen.with_answer = true;
    current_kind_ = Kind::kShown;
  } else if (std::optional<int> known = KnownFiller()) {
    index = *known;
    ++known_since_new_;
    current_kind_ = Kind::kKnown;
  } else if (!rehearsing_.empty()) {
    // Nothing else to ask: the fact in rehearsal whose turn comes first.
    auto first = std::min_element(rehearsing_.begin(), rehearsing_.end(),
                                  [](const Rehearsal& a, const Rehearsal& b) {
                                    return std::pair(a.due, a.order) < std::pair(b.due, b.order);
                                  });
    index = first->fact;
    current_rung_ = first->rung;
    rehearsing_.erase(first);
    current_kind_ = Kind::kRehearsal;
  } else {
    const int count = side_ * side_;
    index = Draw(count);
    // Steps to the neighbouring fact rather than repeat the last one, unless the range has a
    // single fact.
    if (index == current_ && count > 1) index = (index + 1) % count;
    current_kind_ = Kind::kOther;
  }
  current_ = index;
  current_first_try_ = true;
  ++position_;
  chosen.fact = FactAt(index);
  return chosen;
}

void PracticePlan::Answered(bool right, bool after_hint, std::int64_t ms) {
  if (current_ < 0) return;
  const bool first = current_first_try_;
  current_first_try_ = false;
  // Handled before the after_hint test, because typing a shown answer counts as hinted. Changing
  // the kind keeps a second right answer from scheduling the fact twice.
  if (current_kind_ == Kind::kShown) {
    if (right) {
      ScheduleAfter(current_, 0);
      current_kind_ = Kind::kOther;
    }
    return;
  }
  if (!first || after_hint) return;
  if (current_kind_ == Kind::kCheck) {
    if (right && ms <= fast_ms_) ++checks_kept_;
    // Next moved checked_ on when it gave the problem, so this holds at the last check.
    if (checked_ == checks_.size()) SettleLimit();
  }
  if (current_kind_ == Kind::kPlacement) return;
  if (!right) {
    facts_[current_].state = State::kNew;  // no longer a known filler
    // Starts at the gap of 1, not 0, as the missed problem stays up until it is right.
    ScheduleAfter(current_, 1);
  } else if (current_kind_ == Kind::kRehearsal &&
             current_rung_ + 1 < static_cast<int>(kRehearsalGaps.size())) {
    // After the gap of 8 there is no further rung, and a right answer ends the rehearsal.
    ScheduleAfter(current_, current_rung_ + 1);
  }
}

}  // namespace numbrook
