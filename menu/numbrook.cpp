/*
 * Shows a two-item main menu over a blanked screen and loops until a key or an item ends it.
 * NUMBROOK sets up the screen, the help file and the files, then calls NBKMENU, and returning from
 * there unwinds both. Constant tables describe the window, and kMainMenu ties them together. The
 * loop acts only on the number of the completed field, the last key and the chosen item.
 */
#include "menu/numbrook.h"

#include "drill/nbkwkini.h"
#include "program/answer_log.h"
#include "program/screen_pass.h"
#include "request/chooser.h"
#include "services/cells/colours.h"
#include "services/cells/keys.h"
#include "services/screen/screen.h"
#include "values/product.h"
#include "values/values.h"

namespace numbrook {

std::string HELP_FILE_PATH(kHelpFileName);

namespace {

// The menu field's variable: the text of the chosen item.
Text<32> MENUCHOICE;

constexpr BoxDesc kBoxes[] = {
    {1, 1, 23, 49, true},  // the frame
    {7, 9, 8, 34, false},  // around the two items
};

constexpr TextDesc kTexts[] = {
    {3, 16, kProductTitle},
    {13, 13, "F1 for help, Esc to quit."},
};

constexpr MenuItemDesc kItems[] = {
    {9, 13, "Request and Do Math Problems"},
    {11, 13, "Quit"},
};

// The fields by number, in tab order (kFields), and the menu's items, as
// NBKMENU tests them.
enum MenuField : int {
  // Counted from 1 in the order of kFields, so kItemsField is 3, the third entry; reordering the
  // table means reordering these.
  kFirstPlaceholder = 1,
  kSecondPlaceholder,
  kItemsField,
};
enum MenuItem : int {
  kRequestItem = 1,
  kQuitItem,
};

const FieldDesc kFields[] = {
    {.kind = FieldKind::kPlaceholder,
     .row = 22,
     .column = 34,
     .picture = {},
     .variable = nullptr,
     .options = {}},
    {.kind = FieldKind::kPlaceholder,
     .row = 22,
     .column = 34,
     .picture = {},
     .variable = nullptr,
     .options = {}},
    {.kind = FieldKind::kMenu,
     .row = 22,
     .column = 34,
     .picture = {},
     .variable = &MENUCHOICE,
     .options = {.required = true},
     .colour = kWhiteOnCyan,
     .active_colour = kWhiteOnCyan,
     .items = kItems,
     .item_colour = kWhiteOnCyan,
     .highlight_colour = kWhiteOnBlue},
};

// Boxes, texts and items count from the window's own corner: the title's row 3 lands on screen row
// 2 + 3 - 1 = 4.
const ScreenDesc kMainMenu = {
    .rows = 23,
    .columns = 49,
    .top = 2,
    .left = 15,
    .colour = kWhiteOnCyan,
    .help = "AUTHOR",
    .boxes = kBoxes,
    .texts = kTexts,
    .elements = {},
    .fields = kFields,
};

}  // namespace

void NUMBROOK() {
  ColourOverride(kLightGrey, kBlack);
  BlankArea();
  HelpFile(HELP_FILE_PATH);
  G_OPENFILES();
  ColourOverrideOff();
  NBKMENU();
}

void NBKMENU() {
  ScreenScope screen = OpenScreen(kMainMenu);
  SetCursorHidden();
  MENUCHOICE = "";
  // Kept outside the loop, so coming back from CHOOSER does not initialise the run again.
  NBKWKINI();
  for (;;) {
    const Pass pass = AcceptPass();
    if (pass == Pass::kLeave) return;
    if (pass == Pass::kAgain) continue;
    switch (CompletedField()) {
      case kFirstPlaceholder:
        if (LastKey() == keys::kEsc) return;
        break;
      case kSecondPlaceholder:
        // Esc steps back to the first placeholder, where Esc returns; another key goes on to the
        // items.
        SelectField(LastKey() == keys::kEsc ? kFirstPlaceholder : kItemsField);
        break;
      case kItemsField:
        if (MenuChoice() == kRequestItem) {
          CHOOSER();
        } else if (MenuChoice() == kQuitItem) {
          return;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace numbrook
