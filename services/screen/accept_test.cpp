// Accept's entry state: select all, alerted keys and the screen loop every
// procedure runs, on the virtual backend.
#include <gtest/gtest.h>

#include <vector>

#include "services/screen/screen_test_fixture.h"

namespace numbrook {
namespace {

// ---- select all and alerted keys -------------------------------------------------------

// The loop every screen procedure runs; returns the completed fields in turn.
std::vector<int> RunScreenLoop(int last_field) {
  std::vector<int> completed;
  for (int pass = 0; pass < 40; ++pass) {
    AlertKeys();
    AlertKey(keys::kCtrlEsc);
    AlertKey(keys::kCtrlEnter);
    Accept();
    if (LastKey() == keys::kCtrlEsc) break;
    if (LastKey() == keys::kCtrlEnter) {
      UpdateVariables();
      SelectCompletedField(0);
      SelectAll();
      EXPECT_EQ(LastKey(), 0);
      continue;
    }
    completed.push_back(CompletedField());
    if (CompletedField() == last_field) break;
  }
  return completed;
}

TEST_F(ScreenTest, CtrlEnterTakesTheWholeScreen) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Text("Bob").Key(keys::kCtrlEnter);
  SelectField(2);
  EXPECT_EQ(RunScreenLoop(9), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(name.Str(), Fitted("Bob", 10));
  EXPECT_EQ(answer.Str(), "no   ");  // a menu takes its highlighted item
  EXPECT_EQ(count.Value(), 20);
  EXPECT_FALSE(backend_.ran_out());
  // Passing the last field ended select all: the next Accept waits again.
  backend_.Text("Al").Key(kEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(name.Str(), Fitted("Al", 10));
  EXPECT_EQ(backend_.keys_left(), 0);
}

TEST_F(ScreenTest, ARefusedRequiredEntryStopsSelectAll) {
  count = 0;
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Key(keys::kCtrlEnter).Text("30");
  backend_.Keys({kEnter, kEnter, kEnter, kEnter, kEnter, kEnter});
  SelectField(2);
  EXPECT_EQ(RunScreenLoop(9), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(count.Value(), 30);
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_TRUE(speaker_.played.empty());
}

TEST_F(ScreenTest, SelectingTheCompletedFieldEndsSelectAllAnotherDoesNot) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  backend_.Text("Zo").Key(kEnter);
  SelectField(2);
  SelectAll();
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 3);  // completed without a key
  SelectField(1);                      // another field: select all goes on
  Accept();
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 3);
  SelectCompletedField(0);  // the completed field itself: select all ends
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(backend_.keys_left(), 0);
  EXPECT_EQ(name.Str(), Fitted("Zo", 10));
}

TEST_F(ScreenTest, AnAlertedKeyEndsTheFieldAndStoresNothing) {
  ScreenScope form = OpenScreen(kForm);
  DisplayFields();
  AlertKey(keys::kCtrlEnter);
  backend_.Text("Zed").Key(keys::kCtrlEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(CompletedField(), 2);
  EXPECT_EQ(LastKey(), keys::kCtrlEnter);
  EXPECT_EQ(name.Str(), Fitted("Alice", 10));
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(2), FormColumn(10), 10), "Zed       ");
  UpdateVariables();
  EXPECT_EQ(name.Str(), Fitted("Zed", 10));

  backend_.Keys({keys::kRight, keys::kCtrlEnter});
  SelectField(7);
  Accept();
  EXPECT_EQ(CompletedField(), 7);
  EXPECT_EQ(MenuChoice(), 0);
  EXPECT_EQ(answer.Str(), "no   ");  // as the last UpdateVariables left it
  UpdateVariables();
  EXPECT_EQ(answer.Str(), "yes  ");

  // A date left half typed is not a date: the variable keeps its day.
  backend_.Text("0230").Key(keys::kCtrlEnter);
  SelectField(5);
  Accept();
  EXPECT_EQ(RenderText(TEST_Grid(), FormRow(5), FormColumn(10), 8), "02/30/  ");
  UpdateVariables();
  EXPECT_EQ(day.Value(), 69765);
}

TEST_F(ScreenTest, CtrlEnterInTheMainMenuActsOnTheHighlightedItem) {
  ScreenScope menu = OpenScreen(kMainMenu);
  backend_.Key(keys::kDown);
  SelectField(3);
  AlertKey(keys::kCtrlEnter);
  backend_.Key(keys::kCtrlEnter);
  Accept();
  EXPECT_EQ(MenuChoice(), 0);
  EXPECT_EQ(Trimmed(menu_choice.View()), "");
  UpdateVariables();
  EXPECT_EQ(Trimmed(menu_choice.View()), "Quit");
  SelectCompletedField(0);
  SelectAll();
  Accept();
  EXPECT_EQ(CompletedField(), 3);
  EXPECT_EQ(MenuChoice(), 2);
  EXPECT_EQ(LastKey(), 0);
  EXPECT_FALSE(backend_.ran_out());
}

TEST_F(ScreenTest, AtMostSixteenKeysAreAlerted) {
  ScreenScope form = OpenScreen(kForm);
  for (int i = 0; i < 17; ++i) AlertKey('a' + i);
  struct Case {
    int key;
    bool alerted;
  };
  for (Case c : {Case{'a', true}, Case{'p', true}, Case{'q', false}}) {
    name = "x";
    backend_.Key(c.key).Key(kEnter);
    SelectField(2);
    Accept();
    EXPECT_EQ(LastKey(), c.alerted ? c.key : kEnter) << char(c.key);
    if (c.alerted) {  // the Enter is still waiting
      SelectField(2);
      Accept();
    }
    EXPECT_EQ(backend_.keys_left(), 0) << char(c.key);
  }
  AlertKeys();
  backend_.Key('a').Key(kEnter);
  SelectField(2);
  Accept();
  EXPECT_EQ(LastKey(), kEnter);
  EXPECT_EQ(Trimmed(name.View()), "a");
}

}  // namespace
}  // namespace numbrook
