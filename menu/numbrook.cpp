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

const FieldDesc kFields[] = {
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kPlaceholder, 22, 34, {}, nullptr, {}},
    {FieldKind::kMenu,
     22,
     34,
     {},
     &MENUCHOICE,
     {.required = true},
     kWhiteOnCyan,
     kWhiteOnCyan,
     kItems,
     kWhiteOnCyan,
     kWhiteOnBlue},
};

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
  NBKWKINI();
  for (;;) {
    const Pass pass = AcceptPass();
    if (pass == Pass::kLeave) return;
    if (pass == Pass::kAgain) continue;
    switch (CompletedField()) {
      case 1:
        if (LastKey() == keys::kEsc) return;
        break;
      case 2:
        SelectField(LastKey() == keys::kEsc ? 1 : 3);
        break;
      case 3:
        if (MenuChoice() == 1) {
          CHOOSER();
        } else if (MenuChoice() == 2) {
          return;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace numbrook
