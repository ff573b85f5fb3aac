// The Protocol Editor's drag fields (their settings read back from the items
// and dragged with the framework's step rule on the headless screen), the
// pane titles, resizing, the list font, colours and the window title.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "electrochem/EIS_Method.h"
#include "tests/protocols/editor/EditorFillSupport.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ANSIEvents.h"

namespace {

using namespace editortest;

// Fixture for the drag fields. Items are bound to local variables in place of a protocol event's
// fields, so a test can set a start value, let the framework step or format it and read the result
// straight back.
class FieldsTest : public EditorFillTest {
 protected:
  // Opens the window, then gives the drag items their units, limits and steps. DialogPtr is set
  // because the text conversion used by Shown takes an item number without a dialog.
  void OpenWithFields() {
    Open();
    ProtFill::FillDragFields();
    ModDialog::DialogPtr = &D();
  }
  // Binds a drag item to a variable, as the window's update does.
  template <typename T>
  void Bind(int item, T& variable) {
    // The item keeps a bare pointer, so the variable must outlive every use of the item, and its
    // type must match the item's valueKind: double for ValueReal, int32_t for ValueInt32, uint16_t
    // for ValueWord16.
    It(item).value = &variable;
  }
  // Replays a drag as one framework call per pixel, positive counts raising the value. The
  // framework carries pixels that do not yet make up a step in accumulated; as that starts at 0
  // here, a remainder is dropped between two calls of Drag. Clearing dragState makes each call a
  // new drag.
  void Drag(int item, int pixels) {
    int32_t accumulated = 0;
    It(item).part.drag.dragState = 0;
    for (int i = 0; i < std::abs(pixels); ++i) {
      ModDialogDrag::IncrementItemValue(D(), item, accumulated, pixels > 0 ? 1 : -1);
    }
  }
  // Formats the item's bound value into its text, with unit and scale as the window would show it,
  // and returns that text.
  std::string Shown(int item) {
    ModDialogTools::ConvertToString(item);
    return It(item).text;
  }
};

TEST_F(FieldsTest, SettingsReadBackFromTheItems) {
  OpenWithFields();
  struct Row {
    int item;
    const char* unit;
    uint8_t format, valueKind;
    int16_t length, digits;
    double step, min, max, scale;
    bool relative;
    uint8_t zero;
  };
  // Step and limits are in the unit of the stored value, and scale converts to the shown one: an
  // exposure limit of 0.025 with scale 1000 reads 25.0 ms, and 0.98 with scale 100 reads 98 %.
  const double big = 9.999999999999995E31, maxFloat = 3.402823466385288E38;
  const Row rows[] = {
      {ProtFill::kProtIndex, "", 0, ValueInt32, 6, 0, 1, 1, 2147483647, 1, false, 0},
      {ProtFill::kDelay, " s", 3, ValueReal, 7, 6, 0.01, 0, 3600, 1, true, 0},
      {ProtFill::kMinWaitTime, " s", 3, ValueReal, 9, 8, 0.001, 0, 1, 1, true, 0},
      {ProtFill::kAmplVHold, " V", 3, ValueReal, 9, 8, 0, -1, 1, 1, true, 0},
      {ProtFill::kLCMRange, " F", 3, ValueReal, 8, 7, 0, 0, maxFloat, 1, true, 2},
      {ProtFill::kLGSRange, " S", 3, ValueReal, 8, 7, 0, 0, maxFloat, 1, true, 2},
      {ProtFill::kPhotoNewWVal, "", 0, ValueReal, 7, 0, 1, 0, 1200, 1, false, 0},
      {ProtFill::kPallixExposure, " ms", 1, ValueReal, 9, 1, 0.001, 0.001, 0.025, 1000, false, 0},
      {ProtFill::kRepeatN, "", 0, ValueInt32, 5, 0, 1, 1, 32767, 1, false, 0},
      {ProtFill::kRepeatDel, " s", 3, ValueReal, 7, 6, 0.01, -3600, 3600, 1, true, 0},
      {ProtFill::kDACVolt, " V", 1, ValueReal, 9, 3, 0.001, -10, 10, 1, true, 0},
      {ProtFill::kSetDigWord, "", 0, ValueWord16, 6, 0, 1, 0, 65535, 1, false, 0},
      {ProtFill::kValue, "", 3, ValueReal, 9, 8, 0, -1.797693134862314E308, 1.797693134862314E308, 1, true, 0},
      {ProtFill::kTBufOffset, "", 3, ValueReal, 9, 8, 0.01, -big, big, 1, true, 0},
      {ProtFill::kXpos, " \xB5m", 1, ValueReal, 10, 3, 0.001, -big, big, 1000000, true, 0},
      {ProtFill::kFilterFirst, "", 3, ValueReal32, 8, 7, 0, -big, big, 1, true, 0},
      {252, "", 3, ValueReal32, 8, 7, 0, -big, big, 1, true, 0},  // FilterB4
      // Method panes: a potential, the wave frequency, the sample window.
      {344, " V", 1, ValueReal, 9, 3, 0.001, -10.24, 10.24, 1, true, 0},
      {350, " Hz", 3, ValueReal, 7, 6, 0, 0.001, maxFloat, 1, true, 2},
      {352, " %", 1, ValueReal, 6, 0, 0.01, 0, 0.9800000000000001, 100, false, 0},
      {440, "", 0, ValueInt32, 9, 0, 1, 1, 124, 1, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(It(r.item).name);
    const DialogItem& it = It(r.item);
    // The unit is compared over at most 8 bytes, so the test does not rely on a terminating null
    // inside the field.
    EXPECT_EQ(std::string(it.unit, strnlen(it.unit, 8)), r.unit);
    EXPECT_EQ(it.numberFormat, r.format);
    EXPECT_EQ(it.valueKind, r.valueKind);
    EXPECT_EQ(it.length, r.length);
    EXPECT_EQ(it.digits, r.digits);
    EXPECT_DOUBLE_EQ(it.part.drag.increment, r.step);
    EXPECT_DOUBLE_EQ(it.min, r.min);
    EXPECT_DOUBLE_EQ(it.max, r.max);
    EXPECT_DOUBLE_EQ(it.scale, r.scale);
    // For a relative field just the sign of the start factor is checked, not its size.
    EXPECT_EQ(it.part.drag.startFactor > 0, r.relative);
    EXPECT_EQ(it.zeroText, r.zero);
  }
}

TEST_F(FieldsTest, DraggingKeepsTheLimitsAndSteps) {
  OpenWithFields();
  double exposure = 0.001;
  Bind(ProtFill::kPallixExposure, exposure);
  EXPECT_NE(Shown(ProtFill::kPallixExposure).find("1.0 ms"), std::string::npos);
  // This field takes two pixels for a step of 0.001, so 0.001 becomes 0.002.
  Drag(ProtFill::kPallixExposure, 2);  // one step
  EXPECT_NEAR(exposure, 0.002, 1e-12);
  // 200 pixels are 100 steps and would lead to 0.102; the value has to stop at the field's maximum
  // of 0.025, and on the way back at its minimum of 0.001.
  Drag(ProtFill::kPallixExposure, 200);
  EXPECT_DOUBLE_EQ(exposure, 0.025);
  EXPECT_NE(Shown(ProtFill::kPallixExposure).find("25.0 ms"), std::string::npos);
  Drag(ProtFill::kPallixExposure, -200);
  EXPECT_DOUBLE_EQ(exposure, 0.001);

  // The two percent fields have mirrored limits: the left one stops at 0.98 going up, the right
  // one at 0.02 going down.
  double left = 0.5, right = 0.5;
  Bind(352, left);
  Bind(353, right);
  Drag(352, 300);
  EXPECT_DOUBLE_EQ(left, 0.9800000000000001);
  EXPECT_NE(Shown(352).find("98 %"), std::string::npos);
  Drag(353, -300);
  EXPECT_DOUBLE_EQ(right, 0.02);

  // The count starts seven below its maximum of 32767, so a drag of 40 pixels runs into the limit;
  // downwards it stops at 1, never at 0.
  int32_t repeats = 32760;
  Bind(ProtFill::kRepeatN, repeats);
  Drag(ProtFill::kRepeatN, 40);
  EXPECT_EQ(repeats, 32767);
  repeats = 3;
  Drag(ProtFill::kRepeatN, -40);
  EXPECT_EQ(repeats, 1);

  // The delay has a relative step. Fixed steps of 0.01 would add at most 0.6 over 60 pixels, so
  // reaching 3600 from 3599 also shows that the step grows with the value.
  double delay = 3599;
  Bind(ProtFill::kDelay, delay);
  Drag(ProtFill::kDelay, 60);
  EXPECT_DOUBLE_EQ(delay, 3600);
}

// A press on the exposure field, the mouse moved up 6 and then 10 pixels
// (the pointer goes back to its anchor after each move) and released, as the
// headless screen delivers it: one step of 1 ms per two pixels.
TEST_F(FieldsTest, MouseDragOfTheExposureMovesInWholeMilliseconds) {
  namespace TE = ToolkitEvents;
  OpenWithFields();
  double exposure = 0.001;
  Bind(ProtFill::kPallixExposure, exposure);
  It(ProtFill::kPallixExposure).visible = true;
  It(ProtFill::kPallixExposure).enabled = true;
  const Rect r = It(ProtFill::kPallixExposure).rect;
  // The press lands two pixels inside the left edge and halfway down the item, so it falls within
  // the field.
  const int16_t h = static_cast<int16_t>(r.left + 2);
  const int16_t v = static_cast<int16_t>((r.top + r.bottom) / 2);
  TE::PostMouseDown(Global(D(), h, v));
  // Past the window's own update and activation events to the press.
  TE::EventRecord down{};
  // The loop is bounded, so a press that never arrives fails at the assertion below and does not
  // hang the test.
  for (int i = 0; i < 50 && down.what != ToolkitTypes::mouseDown; ++i) TE::WaitNextEvent(0xFFFF, down, 0);
  ASSERT_EQ(down.what, ToolkitTypes::mouseDown);
  // DragMenu is given item numbers but no event, so the press is handed over as the current event.
  ANSIEvents::TheEvent = down;
  // The moves and the release are queued before DragMenu is called, because that call follows the
  // drag until the button is up and the test cannot post anything meanwhile. A smaller v is
  // further up the screen, which raises the value.
  TE::PostMouseMove(Global(D(), h, v - 6));
  TE::PostMouseMove(Global(D(), h, v - 10));
  TE::PostMouseUp(Global(D(), h, v - 10));
  ModDialogDrag::DragMenu(ProtFill::kPallixExposure, 0, ProtFill::kPallixExposure);
  // The pointer moved 10 pixels up in all, two pixels a step: five whole
  // milliseconds more.
  EXPECT_NEAR(exposure, 0.006, 1e-12);
  EXPECT_NE(Shown(ProtFill::kPallixExposure).find("6.0 ms"), std::string::npos);
}

TEST_F(FieldsTest, ZeroShowsDashesWhereTheTableSaysSo) {
  OpenWithFields();
  double range = 0, wave = 0, holding = 0;
  Bind(ProtFill::kLGMRange, range);
  Bind(350, wave);
  Bind(ProtFill::kAmplVHold, holding);
  // Zero means "no value" for the range and the wave frequency, which show dashes; a holding of 0
  // V is a real setting and must appear as a number.
  EXPECT_NE(Shown(ProtFill::kLGMRange).find("---"), std::string::npos);
  EXPECT_NE(Shown(350).find("---"), std::string::npos);
  EXPECT_EQ(Shown(ProtFill::kAmplVHold).find("---"), std::string::npos);
}

TEST_F(FieldsTest, FrequenciesPerDecadeListPositions) {
  OpenWithFields();
  struct {
    int32_t count, position;
  } cases[] = {{1, 0}, {2, 1}, {5, 2}, {7, 3}, {10, 3}, {20, 4}, {50, 5}, {100, 6}};
  // A count between two list values takes the next higher one: 7 gives position 3, the same as 10.
  for (const auto& c : cases) {
    EXPECT_EQ(EIS_Method::FreqPerDecade_to_Enumeration(c.count), c.position) << c.count;
  }
  // Positions count from 0 but list entries from 1, hence the + 1: 7 gives position 3, which is
  // the fourth entry.
  EXPECT_EQ(Entry(413, EIS_Method::FreqPerDecade_to_Enumeration(7) + 1), "Max. 10");
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Integer(3), 10);
  // Position 9 lies beyond the last one, 6, and falls back to 10 per decade.
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Integer(9), 10);
}

// The digital word keeps all 16 lines through the value check at window
// start, dragging, typing and macro playback.
TEST_F(FieldsTest, DigitalWordKeepsAllSixteenLines) {
  OpenWithFields();
  // Both words have the top bit set. Read as signed 16-bit numbers they would be -32768 and -1,
  // which the limits would pull to 0 or the text would show with a minus sign.
  for (uint16_t word : {uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    uint16_t w = word;
    Bind(ProtFill::kSetDigWord, w);
    ModDialogUt::CheckAllValues(D());
    EXPECT_EQ(w, word);
    EXPECT_EQ(Shown(ProtFill::kSetDigWord).find('-'), std::string::npos);
    EXPECT_NE(Shown(ProtFill::kSetDigWord).find(std::to_string(word)), std::string::npos);
    MacroItem step{};
    ModDialog::StoreItemValue(D(), ProtFill::kSetDigWord, step, false);
    // The variable is cleared so that the word can come back from the recorded step alone.
    w = 0;
    ModDialog::PlaybackItem(D(), step, false);
    EXPECT_EQ(w, word);
    // As a macro line and back (pane items carry no macro flag; a word item
    // that does is written and read with all 16 lines).
    It(ProtFill::kSetDigWord).macro = true;
    char line[256] = {};
    ASSERT_TRUE(MacrosTools::MacroItemToText(step, line));
    EXPECT_NE(std::string(line).find(std::to_string(word)), std::string::npos) << line;
    MacroItem read{};
    ASSERT_TRUE(MacrosTools::ExtractMacroItem(line, read, false, false)) << line;
    w = 0;
    ModDialog::PlaybackItem(D(), read, false);
    EXPECT_EQ(w, word) << line;
  }
  // Two steps below the top, a longer drag must stop at 65535 and not wrap round to 0.
  uint16_t w = 65533;
  Bind(ProtFill::kSetDigWord, w);
  Drag(ProtFill::kSetDigWord, 20);
  EXPECT_EQ(w, 65535);
  // Out-of-range values are clamped and still reported as stored. Plain truncation to 16 bits
  // would turn 70000 into 4464 and -3 into 65533.
  EXPECT_TRUE(StoreReal(It(ProtFill::kSetDigWord), 70000));
  EXPECT_EQ(w, 65535);
  EXPECT_TRUE(StoreReal(It(ProtFill::kSetDigWord), -3));
  EXPECT_EQ(w, 0);
  double typed = 0;
  ASSERT_TRUE(ModDialogUt::CheckNumber("65535", 0, 65535, 1, typed, false, false));
  EXPECT_TRUE(StoreReal(It(ProtFill::kSetDigWord), typed));
  EXPECT_EQ(w, 65535);
  EXPECT_DOUBLE_EQ(ValueAsReal(It(ProtFill::kSetDigWord)), 65535);
}

TEST_F(FieldsTest, PaneTitlesByKind) {
  // Kind 21 takes its title from the settings: imaging wins even when a photometry kind is set
  // too, and with neither the title says it is disabled.
  struct {
    uint8_t kind;
    int8_t imaging;
    uint8_t photo;
    const char* title;
  } cases[] = {{1, 0, 0, "Acquire Properties"},   {5, 0, 0, "Annotation"},    {14, 0, 0, "IF ... THEN"},
               {21, 1, 1, "Imaging"},             {21, 0, 3, "Photometry"},   {21, 0, 0, "Photometry (disabled)"},
               {35, 0, 0, "IF_END"},              {36, 0, 0, "REPEAT_END"},   {47, 0, 0, "Thales Impedance Spectroscopy"},
               {49, 0, 0, "Solution Changer"},    {0, 0, 0, ""},              {50, 0, 0, ""}};
  for (const auto& c : cases) {
    Setup::Settings.ImagingKind = c.imaging;
    Setup::Settings.PhotoKind = c.photo;
    // The title starts non-empty, so the kinds without a title must really clear it.
    char title[80] = "x";
    ProtFill::PaneTitle(c.kind, title);
    EXPECT_STREQ(title, c.title) << int{c.kind};
  }
  Build();
  ProtBase::EventRecord event{};
  event.Kind = 33;
  ProtBase::Event = &event;
  ProtFill::PaneLabel();
  EXPECT_STREQ(It(ProtFill::kBackPane).text, "Wait");
  event.Kind = 50;  // Invalid keeps the title
  ProtFill::PaneLabel();
  EXPECT_STREQ(It(ProtFill::kBackPane).text, "Wait");
  // The event lives on this test's stack, so the global pointer must not outlast it.
  ProtBase::Event = nullptr;
}

// Adds nothing to FieldsTest; these tests begin with Open or Build, since positions and colours do
// not need the drag settings.
class GeometryTest : public FieldsTest {};

TEST_F(GeometryTest, ResizeMovesTheRightColumnAndTheRowUnderTheList) {
  Open();
  const Rect load = It(ProtFill::kLoad).rect, last = It(452).rect, pr1 = It(4).rect, step = It(ProtFill::kStep).rect,
             list = It(ProtFill::kList).rect, frame = It(ProtFill::kFrame).rect;
  ProtBase::EventsInList = -1;  // the list is recomputed only by a change
  // The same size moves nothing.
  ProtFill::ResizeProc(0);
  EXPECT_EQ(It(ProtFill::kLoad).rect.left, load.left);
  // The new size is 50 pixels wider and 30 higher. The right column shifts by 50, the row under
  // the list drops by 30, and the list stretches by both.
  D().items[0]->rect.right = static_cast<int16_t>(D().items[0]->rect.left + 670);
  D().items[0]->rect.bottom = static_cast<int16_t>(D().items[0]->rect.top + 476);
  ProtFill::ResizeProc(0);
  EXPECT_EQ(It(ProtFill::kLoad).rect.left, load.left + 50);
  EXPECT_EQ(It(ProtFill::kLoad).rect.bottom, load.bottom);
  EXPECT_EQ(It(452).rect.left, last.left + 50);
  EXPECT_EQ(It(4).rect.left, pr1.left);  // the protocol row stays
  EXPECT_EQ(It(ProtFill::kStep).rect.bottom, step.bottom + 30);
  EXPECT_EQ(It(ProtFill::kStep).rect.left, step.left);
  EXPECT_EQ(It(ProtFill::kWriteEvents).rect.bottom, step.bottom + 30);
  EXPECT_EQ(It(ProtFill::kList).rect.right, list.right + 50);
  EXPECT_EQ(It(ProtFill::kList).rect.bottom, list.bottom + 30);
  EXPECT_EQ(It(ProtFill::kFrame).rect.right, frame.right + 50);
  EXPECT_EQ(Setup::Settings.ProtWidth, 670);
  EXPECT_EQ(Setup::Settings.ProtHeight, 476);
  EXPECT_GT(ProtBase::EventsInList, 1) << "the event list was fitted to the new size";
  // The hidden window switch followed its neighbours.
  DialogUt::MoveHideIcon(It(ProtFill::kWindowSwitch), true);
  EXPECT_EQ(It(ProtFill::kWindowSwitch).rect.left, 360);
  // A packed window does nothing.
  D().packed = true;
  D().items[0]->rect.right = static_cast<int16_t>(D().items[0]->rect.left + 700);
  ProtFill::ResizeProc(0);
  EXPECT_EQ(Setup::Settings.ProtWidth, 670);
  D().packed = false;
}

TEST_F(GeometryTest, HiddenWindowSwitchFollowsInEveryConfigurationMode) {
  Open();
  for (uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
    ModDialogTools::ConfigMode = mode;
    Setup::Settings.ProtWidth = ProtFill::kBaseWidth;
    Build();
    // Growing from 620 to 660 moves the switch by 40 although it is parked at a negative left edge
    // while hidden; shown again it stands at 350, just as the width of 670 above gives 360.
    ProtFill::ResizeItems(660, 446, 620, 446);
    DialogItem& ws = It(ProtFill::kWindowSwitch);
    EXPECT_LT(ws.rect.left, 0);
    DialogUt::MoveHideIcon(ws, true);
    EXPECT_EQ(ws.rect.left, 350) << int{mode};
  }
  // The mode is global and would carry over into later tests.
  ModDialogTools::ConfigMode = 0;
}

TEST_F(GeometryTest, ListFontChangeKeepsTheBottomWhenTwoLinesDoNotFit) {
  Open();
  DialogItem& list = It(ProtFill::kList);
  list.rect.bottom = 300;
  Setup::Settings.ProtListFontSize = 210;  // two lines need 432 of 419 pixels
  ProtFill::ResizeProc(ProtFill::kList);
  EXPECT_EQ(list.rect.bottom, 300);
  Setup::Settings.ProtListFontSize = 11;
  ProtFill::ResizeProc(ProtFill::kList);
  EXPECT_EQ(list.rect.bottom, ProtFill::kBaseHeight - 20);
  // The -1 serves as a marker: it survives if the list was not fitted again.
  ProtBase::EventsInList = -1;
  ProtFill::ResizeProc(5);  // any other item: nothing
  EXPECT_EQ(ProtBase::EventsInList, -1);
}

TEST_F(GeometryTest, ColoursOfListButtonsAndPanels) {
  // The colours are set before Build, which copies them into the items; the list keeps a colour of
  // its own that follows neither setting.
  Setup::Settings.BackRGB = {1000, 2000, 3000};
  Setup::Settings.ButtonRGB = {4000, 5000, 6000};
  Build();
  auto colour = [](int n) {
    const RGBColor c = It(n).backColor;
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
  };
  EXPECT_EQ(colour(ProtFill::kList), "65535,65535,59391");
  EXPECT_EQ(colour(ProtFill::kUp), "4000,5000,6000");
  EXPECT_EQ(colour(ProtFill::kDown), "4000,5000,6000");
  for (int n : {43, 44, 47, 446, 52, 59, 61, 144, 147, 149}) EXPECT_EQ(colour(n), "1000,2000,3000") << n;
  // A changed back colour reaches the window again.
  Open();
  Setup::Settings.BackRGB = {7, 8, 9};
  // Changing the setting does not recolour existing items; this call carries it over to them.
  ProtFill::ResetColors();
  EXPECT_EQ(colour(ProtFill::kEventF), "7,8,9");
}

TEST_F(GeometryTest, TitleNamesTheProtocolFile) {
  ProtFill::SetTitle(true);  // no window: nothing
  Open();
  // The title takes the file's name without folder and extension, keeping the space; with false
  // the name is left out.
  Strings::Assign(Setup::Settings.ProtocolFile, "/data/pools/Patch Pool.pro");
  ProtFill::SetTitle(true);
  EXPECT_STREQ(D().items[0]->text, "Protocol Editor:  Patch Pool");
  ProtFill::SetTitle(false);
  EXPECT_STREQ(D().items[0]->text, "Protocol Editor");
}

}  // namespace
