// Layout files: the bytes written for a dialog of every item kind, loading
// them back, screen scaling, default names, header conflicts, other record
// lengths, records out of order, and damaged files.
#include "ui/dialogs/IODialog.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/SysLib.h"
#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;
using Image = std::vector<uint8_t>;

// Expected bytes, put at their offsets in the machine's own order.
template <typename T>
void Put(Image& image, size_t offset, T value) {
  // The copy goes byte by byte because an offset need not be aligned for T. Nothing checks the
  // end, so offset plus sizeof value must stay within the image. T also fixes how many bytes are
  // written, which is why the header tests name it: Put<int32_t> fills four bytes, Put<int16_t>
  // two.
  std::memcpy(image.data() + offset, &value, sizeof value);
}
void PutText(Image& image, size_t offset, const char* text, size_t width) {
  // Copying stops at the text's zero or at the field width, whichever comes first. The zero itself
  // is not copied, so the rest of the field has to be zero already, as it is in a freshly made
  // image. A text that fills the whole width ends up without a terminator.
  for (size_t i = 0; i < width && text[i] != 0; ++i) image[offset + i] = static_cast<uint8_t>(text[i]);
}
// The file order differs from the order of a TT::Rect in memory, which is top, left, bottom,
// right. For an item rectangle at 216 this puts left at 216, top at 218, right at 220 and bottom
// at 222; the damage tests below rely on these offsets.
void PutRect(Image& image, size_t offset, const TT::Rect& r) {  // left, top, right, bottom
  Put<int16_t>(image, offset, r.left);
  Put<int16_t>(image, offset + 2, r.top);
  Put<int16_t>(image, offset + 4, r.right);
  Put<int16_t>(image, offset + 6, r.bottom);
}
void PutColour(Image& image, size_t offset, const RGBColor& c) {
  Put<uint16_t>(image, offset, c.red);
  Put<uint16_t>(image, offset + 2, c.green);
  Put<uint16_t>(image, offset + 4, c.blue);
}

// Builds the 312 bytes one item should occupy. The image starts as zeros, so every byte not put
// below, such as 184 or 206 and 207, is also a claim: the stored file must hold zero there, not
// leftover memory. A field added to the format needs its line here, or the byte comparison fails.
Image ExpectedRecord(DialogItem& it) {
  Image r(312, 0);
  PutText(r, 0, it.name, 80);
  r[80] = it.kind;
  r[81] = it.executable;
  r[82] = it.visible;
  r[83] = it.enabled;
  r[84] = it.editOnClick;
  r[85] = static_cast<uint8_t>(it.keyChar);
  r[86] = it.keyCode;
  r[87] = it.keyModifiers;
  PutText(r, 88, it.text, 80);
  PutText(r, 168, it.unit, 8);
  Put(r, 176, it.textLeft);
  Put(r, 178, it.textBase);
  Put(r, 180, it.font);
  Put(r, 182, it.size);
  r[185] = it.style;
  r[186] = it.alignment;
  r[187] = it.inverted;
  r[188] = it.numberFormat;
  r[189] = it.zeroText;
  r[190] = it.frontOnly;
  r[191] = it.anyModifier;
  Put(r, 192, it.pane);
  const uint8_t k = it.kind;
  // Only these five kinds store a length. For the others bytes 194 and 195 are expected to be zero
  // even if the item has a value there.
  if (k == KindFramedNumber || k == KindDrag || k == KindDrag2 || k == KindList || k == KindFramedList) {
    Put(r, 194, it.length);
  }
  Put(r, 196, it.digits);
  Put(r, 198, it.lineSpacing);
  PutColour(r, 200, it.backColor);
  Put(r, 208, it.scale);
  PutRect(r, 216, it.rect);
  // Bytes 224 to 303 are shared by all kinds and mean something different for each. The longest
  // use is the 80-byte label of a framed number, which ends exactly where the group field begins
  // at 304. Kinds that reach the default leave the whole area zero.
  switch (k) {
    case KindSwitch:
    case KindFramedBool:
    case KindOffscreen:
    case KindGWindow:
    case KindUser:
    case KindPane: PutColour(r, 224, HighColor(it)); break;
    case KindCheckBox:
    case KindMultiCheck:
      // The box rectangle is stored top, left, bottom, right, unlike the rectangles written by
      // PutRect, so it cannot use that helper. Its bottom is therefore at 228.
      Put(r, 224, it.part.box.boxRect.top);
      Put(r, 226, it.part.box.boxRect.left);
      Put(r, 228, it.part.box.boxRect.bottom);
      Put(r, 230, it.part.box.boxRect.right);
      Put(r, 232, it.part.box.boxPitch);
      Put(r, 234, it.part.box.labelGap);
      Put(r, 236, it.part.box.firstLabel);
      break;
    case KindFramedNumber: PutText(r, 224, it.part.label, 80); break;
    case KindDrag:
      Put(r, 224, it.part.drag.increment);
      Put(r, 232, it.part.drag.startFactor);
      Put(r, 240, it.part.drag.factor);
      Put(r, 248, it.part.drag.factorStep);
      Put(r, 256, it.part.drag.stepRun);
      Put(r, 258, it.part.drag.pixelsPerStep);
      Put(r, 260, it.part.drag.runLimit);
      r[262] = it.part.drag.dragState;
      r[263] = it.part.drag.reverse;
      break;
    case KindDrag2:
      // Pointer bytes are written as zeros.
      Put(r, 232, it.part.drag2.spare);
      Put(r, 236, it.part.drag2.targetA);
      Put(r, 238, it.part.drag2.targetB);
      break;
    case KindList:
    case KindFramedList:
      r[224] = it.part.list.decKeyCode;
      r[225] = static_cast<uint8_t>(it.part.list.decKeyChar);
      break;
    default: break;
  }
  Put(r, 304, it.group);
  Put(r, 306, it.ownedPane);
  Put(r, 308, it.ownedGroup);
  return r;
}

// A file that cannot be opened gives an empty image rather than an error, so callers assert a
// successful Store before they index into the result.
Image ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every test starts from an open dialog with an item of each kind, marked storable and given
// recognisable layout values. Store and Load go through a real file at path, while LoadImage hands
// bytes straight to the loader, so a damaged variant needs no file of its own.
class LayoutTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    folder = frametest::TempFolder();
    // Default file names are built under this folder, so pointing it at the process's own
    // temporary folder keeps them away from other tests.
    Strings::AssignStd(IODialog::DiaFilesPath, folder);
    // Without this flag both Store and Load refuse the dialog, as RefusalsAndMissingFiles checks.
    all.d.record.storable = true;
    all.d.record.layoutVersion = 7;
    // Give the layout fields something to keep.
    DialogItem& drag = all.d[kDrag];
    // Later tests expect exactly these values back: font 3, alignment 2 and run limit 40 for the
    // drag item.
    drag.font = 3;
    drag.size = 14;
    drag.alignment = 2;
    drag.part.drag.runLimit = 40;
    all.d[kFramedList].part.list.decKeyCode = KeyCharacter;
    all.d[kFramedList].part.list.decKeyChar = '<';
    HighColor(all.d[kSwitch]) = RGBColor{1, 2, 3};
    all.d[kEdit].backColor = RGBColor{0x1111, 0x2222, 0x3333};
    path = folder + "layout.dia";
  }
  void TearDown() override {
    std::remove(path.c_str());
    AllKindsFixture::TearDown();
  }
  bool Store() {
    // The name is passed in a writable 256-byte buffer because Store fills in the default name
    // when it is given an empty one.
    char name[256] = {};
    Strings::AssignStd(name, path);
    return IODialog::Store(all.d.record, name);
  }
  bool Load(bool report = true) {
    char name[256] = {};
    Strings::AssignStd(name, path);
    return IODialog::Load(all.d.record, name, report);
  }
  bool LoadImage(const Image& image, bool report = true) {
    return IODialog::LoadBytes(all.d.record, image.data(), static_cast<int32_t>(image.size()), "layout.dia", report);
  }
  std::string folder, path;
};

TEST_F(LayoutTest, TheFileHoldsTheHeaderAndOneRecordPerItem) {
  ASSERT_TRUE(Store());
  const Image file = ReadImage(path);
  DialogRecord& d = all.d.record;
  // The items run from 0 to kLast inclusive, hence the extra one. With 19 items the file has 512 +
  // 19 * 312 = 6440 bytes.
  ASSERT_EQ(file.size(), 512u + (kLast + 1u) * 312u);
  Image header(512, 0);
  PutText(header, 0, d.name, 80);
  Put<int32_t>(header, 80, 7);
  Put<int32_t>(header, 84, 512);
  Put<int32_t>(header, 88, 312);
  Put<int16_t>(header, 92, 7);
  Put<int16_t>(header, 94, 1);
  // This byte records the byte order of the machine that wrote the file; HeaderConflictsAskOnce
  // flips it to imitate a foreign one.
  header[96] = SysLib::IsLittleEndian() ? 1 : 0;
  header[97] = 2;
  header[98] = d.packed;
  header[99] = d.resizable;
  header[100] = d.frontOnly;
  Put<int16_t>(header, 102, kLast);
  // The window parameters are repacked as a TT::Rect just to reuse PutRect. The position then has
  // left at 104 and right at 108, and the packed position has left at 112 and bottom at 118.
  PutRect(header, 104, TT::Rect{d.position.top, d.position.left, d.position.bottom, d.position.right});
  PutRect(header, 112,
          TT::Rect{d.packedPosition.top, d.packedPosition.left, d.packedPosition.bottom, d.packedPosition.right});
  EXPECT_EQ(Image(file.begin(), file.begin() + 512), header);
  for (int i = 0; i <= kLast; ++i) {
    const Image got(file.begin() + 512 + i * 312, file.begin() + 512 + (i + 1) * 312);
    const Image want = ExpectedRecord(*d.items[i]);
    for (size_t b = 0; b < 312; ++b) {
      // Stopping at the first wrong byte keeps one shifted field from producing hundreds of
      // failures. The byte number in the message is the offset to look up in ExpectedRecord.
      ASSERT_EQ(got[b], want[b]) << "item " << i << " byte " << b;
    }
  }
}

TEST_F(LayoutTest, ALoadedLayoutIsTheStoredOne) {
  ASSERT_TRUE(Store());
  const Image stored = ReadImage(path);
  DialogItem& drag = all.d[kDrag];
  const TT::Rect rect = drag.rect;
  // Every value checked after loading is first overwritten, otherwise a loader that did nothing
  // would pass.
  drag.rect = TT::Rect{1, 2, 3, 4};
  drag.font = 9;
  drag.part.drag.runLimit = 9;
  all.d[kFramedList].part.list.decKeyChar = 'x';
  HighColor(all.d[kSwitch]) = RGBColor{};
  all.d.record.layoutVersion = 0;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Load());
  EXPECT_TRUE(TT::EqualRect(drag.rect, rect));
  EXPECT_EQ(drag.font, 3);
  EXPECT_EQ(drag.part.drag.runLimit, 40);
  EXPECT_EQ(all.d[kFramedList].part.list.decKeyChar, '<');
  EXPECT_EQ(HighColor(all.d[kSwitch]).blue, 3);
  EXPECT_EQ(all.d.record.layoutVersion, 7);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Dialog file loaded: \"" + path + "\".");
  ASSERT_TRUE(Store());
  // Storing again and comparing the whole file also covers the fields that are not checked one by
  // one above.
  EXPECT_EQ(ReadImage(path), stored);
}

TEST_F(LayoutTest, CoordinatesAreStoredForScreenFactorOne) {
  // The rectangle is top 10, left 20, bottom 30, right 61. Stored under factor 2 it becomes left
  // 10, top 5, right 31, bottom 15; the odd 61 halves to 30.5 and shows that the result is
  // rounded, not cut to 30.
  all.d[kDrag].rect = TT::Rect{10, 20, 30, 61};
  MacEnv::ScreenFactor = 2.0;
  ASSERT_TRUE(Store());
  MacEnv::ScreenFactor = 1.0;
  const Image file = ReadImage(path);
  int16_t r[4];
  std::memcpy(r, file.data() + 512 + kDrag * 312 + 216, sizeof r);
  EXPECT_EQ(r[0], 10);
  EXPECT_EQ(r[1], 5);
  EXPECT_EQ(r[2], 31);
  EXPECT_EQ(r[3], 15);
}

TEST_F(LayoutTest, AnEmptyNameGivesTheDefaultName) {
  Strings::Assign(all.d.record.name, "I/O Control");
  char name[256] = {};
  ASSERT_TRUE(IODialog::Store(all.d.record, name));
  // The slash is dropped and the blank becomes an underscore, so the name is a single valid file
  // name. Store also writes the chosen name back into the buffer, which the removal below needs
  // because TearDown deletes only path.
  EXPECT_EQ(std::string(name), folder + "IO_Control.dia");
  std::remove(name);
  // Under a layout folder so deep that the default name does not fit, two
  // dialogs whose names differ only at their end would share one cut name:
  // neither is stored, and loading keeps the filled layout.
  const std::string deep = folder + std::string(200, 'd') + "/";
  std::filesystem::create_directories(deep);
  // The 200 letters, the slash and a 33-character name such as Amplifier_Settings_of_Board_1.dia
  // make 234 characters, leaving 21 in a 256-byte name. The temporary folder's own part of the
  // path is at least 22 long, so the name overflows on any machine.
  Strings::AssignStd(IODialog::DiaFilesPath, deep);
  Alert::ClearMessages();
  for (const char* dialogName : {"Amplifier Settings of Board 1", "Amplifier Settings of Board 2"}) {
    Strings::Assign(all.d.record.name, Strings::CStr::Z(dialogName));
    char none[256] = {};
    EXPECT_FALSE(IODialog::Store(all.d.record, none)) << dialogName;
    EXPECT_EQ(Alert::Messages().back(), std::string("Error storing '") + dialogName + "':   bad name");
    EXPECT_TRUE(IODialog::Load(all.d.record, none, false));
  }
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  std::filesystem::remove_all(deep);
}

TEST_F(LayoutTest, RefusalsAndMissingFiles) {
  Alert::ClearMessages();
  // No file: TRUE quietly without report.
  EXPECT_TRUE(Load(false));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_FALSE(Load(true));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  // Only the start of the message is compared; the reason that follows it is left open.
  EXPECT_EQ(Alert::Messages()[0].rfind("Error loading '" + path + "':   ", 0), 0u);
  all.d.record.storable = false;
  EXPECT_FALSE(Store());
  EXPECT_EQ(Alert::Messages().back(), "Error: this dialog cannot be stored!");
  EXPECT_FALSE(Load(true));
  EXPECT_EQ(Alert::Messages().back(), "Error: dialog not setup to be read!");
}

TEST_F(LayoutTest, HeaderConflictsAskOnce) {
  ASSERT_TRUE(Store());
  Image file = ReadImage(path);
  Image foreign = file;
  // Turns 1 into 0 or 0 into 1, so the file claims the other byte order whichever machine runs the
  // test.
  foreign[96] ^= 1;
  Alert::ClearQuestions();
  Alert::ClearMessages();
  // Answers must be queued before the load that asks. In this test answer 3 makes the load fail
  // and answer 2 lets it go on.
  Alert::QueueAnswers({3});
  EXPECT_FALSE(LoadImage(foreign));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text,
            "Version conflict (wrong CPU) loading \"layout.dia\":\" loading aborted.");
  EXPECT_TRUE(Alert::Messages().empty());
  // Version: 0 accepts any; then the loaded version is the dialog's.
  all.d.record.layoutVersion = 0;
  Put<int16_t>(file, 92, 3);
  EXPECT_TRUE(LoadImage(file));
  EXPECT_EQ(all.d.record.layoutVersion, 3);
  // The dialog took over version 3 from the load before, so it no longer accepts any version and a
  // file of version 4 raises the question.
  Put<int16_t>(file, 92, 4);
  Alert::ClearQuestions();
  Alert::QueueAnswers({3});
  EXPECT_FALSE(LoadImage(file));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Version conflict loading \"layout.dia\":");
  Alert::QueueAnswers({2});
  EXPECT_TRUE(LoadImage(file));
  // Accepting the conflict also moves the dialog to the file's version.
  EXPECT_EQ(all.d.record.layoutVersion, 4);
}

// Repacks a stored file with another record length.
Image WithRecordLength(const Image& file, int32_t length, int count) {
  Image out(file.begin(), file.begin() + 512);
  // The header must announce the new length, since the loader steps from record to record by it.
  Put<int32_t>(out, 88, length);
  for (int i = 0; i < count; ++i) {
    Image rec(static_cast<size_t>(length), 0);
    // A shorter length cuts the record's tail: 300 loses the last 12 bytes, with the group and the
    // owned pane and group at 304 to 309. A longer one pads with zeros: 600 adds 288 bytes. The
    // count must not exceed the records in the file.
    std::copy_n(file.begin() + 512 + i * 312, std::min(length, 312), rec.begin());
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

TEST_F(LayoutTest, OtherRecordLengthsOrderAndMissingItems) {
  ASSERT_TRUE(Store());
  const Image file = ReadImage(path);
  for (int32_t length : {300, 600}) {
    all.d[kDrag].font = 0;
    all.d[kCancel].size = 1;
    EXPECT_TRUE(LoadImage(WithRecordLength(file, length, kLast + 1))) << length;
    EXPECT_EQ(all.d[kDrag].font, 3) << length;
    EXPECT_EQ(all.d[kCancel].size, 12) << length;
  }
  // Records out of order, one for an item that is gone.
  Image swapped = file;
  // Both copies read from the untouched file, so the second does not pick up what the first has
  // just overwritten. Each record now sits in the other's slot, and only its name tells the loader
  // which item it belongs to.
  std::copy_n(file.begin() + 512 + kDrag * 312, 312, swapped.begin() + 512 + kEdit * 312);
  std::copy_n(file.begin() + 512 + kEdit * 312, 312, swapped.begin() + 512 + kDrag * 312);
  // The five bytes include the terminator, which hides the rest of the old name. No item is called
  // that, so the record is passed over and the switch keeps the font 77 set below.
  std::memcpy(swapped.data() + 512 + kSwitch * 312, "Gone\0", 5);
  all.d[kDrag].font = 0;
  all.d[kSwitch].font = 77;
  EXPECT_TRUE(LoadImage(swapped));
  EXPECT_EQ(all.d[kDrag].font, 3);
  EXPECT_EQ(all.d[kSwitch].font, 77);
}

TEST_F(LayoutTest, DamagedValuesKeepWhatTheProgramFilled) {
  ASSERT_TRUE(Store());
  Image file = ReadImage(path);
  const size_t drag = 512 + kDrag * 312;
  // The offsets within the drag record are 240 for the factor, 258 for the pixels per step and 260
  // for the run limit, as laid out in ExpectedRecord.
  Put<double>(file, drag + 240, std::nan(""));
  Put<int16_t>(file, drag + 258, 0);
  Put<int16_t>(file, drag + 260, 30000);
  file[drag + 186] = 200;  // alignment
  std::memset(file.data() + drag + 88, 'A', 80);  // text without its end
  const double factor = all.d[kDrag].part.drag.factor;
  EXPECT_TRUE(LoadImage(file));
  const DialogItem& it = all.d[kDrag];
  // A NaN is not equal to itself, so this comparison also fails if the damaged factor got through.
  EXPECT_EQ(it.part.drag.factor, factor);
  EXPECT_GE(it.part.drag.pixelsPerStep, 1);
  EXPECT_LE(it.part.drag.runLimit, 1000);
  EXPECT_EQ(it.alignment, 2);
  // All 80 bytes of the field were filled, so the last one has to give way to the terminator.
  EXPECT_EQ(std::strlen(it.text), 79u);
  // A header that claims more items than the file holds loads what is there.
  Image shortFile(file.begin(), file.begin() + 512 + 3 * 312);
  NotebookCapture::ClearLines();
  EXPECT_TRUE(LoadImage(shortFile));
  ASSERT_GE(NotebookCapture::Lines().size(), 2u);
  // The cut file has 512 + 3 * 312 = 1448 bytes, while its header still announces all 19 items.
  EXPECT_NE(NotebookCapture::Lines()[0].text.find("holds 3 of its 19 item records"), std::string::npos);
}

// A layout whose window or item geometry no screen can show (or whose
// number scale no number can be shown with) is refused whole with the
// loader's message, before a window or buffer is made for it.
TEST_F(LayoutTest, GeometryNoScreenShowsRefusesTheFile) {
  ASSERT_TRUE(Store());
  const Image file = ReadImage(path);
  const size_t drag = 512 + kDrag * 312, multi = 512 + kMulti * 312;
  // Each case overwrites one 16-bit value at a file offset, taken from the start of the file and
  // not of the record.
  struct Case {
    const char* what;
    size_t at;
    int16_t value;
  };
  const Case cases[] = {{"window right", 108, 32000},        {"window left", 104, -32000},
                        {"packed bottom", 118, 30000},       {"item right", drag + 220, 32767},
                        {"item top", drag + 218, -20000},    {"text base", drag + 178, 30000},
                        {"text left", drag + 176, -30000},   {"box bottom", multi + 228, 20000},
                        {"box pitch", multi + 232, 30000},   {"label gap", multi + 234, -30000}};
  const WindowParameters position = all.d.record.position;
  for (const Case& c : cases) {
    Image bad = file;
    Put<int16_t>(bad, c.at, c.value);
    // The file holds font 3, so a font still 0 after the refusal shows that no item was changed
    // before the bad value was found.
    all.d[kDrag].font = 0;
    Alert::ClearMessages();
    EXPECT_FALSE(LoadImage(bad)) << c.what;
    ASSERT_EQ(Alert::Messages().size(), 1u) << c.what;
    EXPECT_EQ(Alert::Messages()[0], "Error loading 'layout.dia':   error in user parameter list") << c.what;
    EXPECT_EQ(all.d[kDrag].font, 0) << c.what << ": nothing of the file is used";
    EXPECT_EQ(all.d.record.position.right, position.right) << c.what;
  }
  // One scale is far too large, the other too close to zero; the second is negative, so the check
  // has to work on the magnitude.
  for (double scale : {1e300, -1e-300}) {
    Image bad = file;
    Put<double>(bad, drag + 208, scale);
    EXPECT_FALSE(LoadImage(bad)) << scale;
  }
  // The largest geometry that is still allowed loads.
  Image wide = file;
  // Left -8000 and right 192 make the item 8192 pixels wide. The screen factor is 1 here, so the
  // loaded rectangle has the same numbers as the file.
  Put<int16_t>(wide, drag + 216, -8000);
  Put<int16_t>(wide, drag + 220, 192);
  Put<double>(wide, drag + 208, 1e12);
  EXPECT_TRUE(LoadImage(wide));
  EXPECT_EQ(all.d[kDrag].rect.left, -8000);
  EXPECT_EQ(all.d[kDrag].scale, 1e12);
}

// Every truncation and byte flip either loads or gives a message; nothing
// crashes or reads outside the file (the sanitizers watch).
TEST_F(LayoutTest, DamagedFilesNeverCrash) {
  ASSERT_TRUE(Store());
  const Image file = ReadImage(path);
  // Version 0 accepts the file's version; the first successful load then sets the dialog to it.
  all.d.record.layoutVersion = 0;
  // Runs from an empty file up to one byte short of the whole. Cuts that still load are fine, but
  // a refusal must have left a message or a question, which is why both lists are cleared on each
  // pass.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    Alert::ClearMessages();
    Alert::ClearQuestions();
    const Image part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    if (!LoadImage(part)) {
      EXPECT_FALSE(Alert::Messages().empty() && Alert::Questions().empty()) << cut;
    }
  }
  // Covers the header and the first two records, 1136 offsets with three masks each, or 3408
  // loads.
  for (size_t at = 0; at < 512 + 2 * 312; ++at) {
    // The masks change the lowest bit, the highest bit, which is the sign when it hits a number's
    // top byte, and all bits at once.
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      Image flipped = file;
      flipped[at] ^= mask;
      Alert::ClearMessages();
      Alert::ClearQuestions();
      // A flip in the version or byte-order field makes the loader ask, so an accepting answer is
      // ready on each pass and loading goes on into the altered data where it can.
      Alert::QueueAnswers({2});
      if (!LoadImage(flipped)) {
        EXPECT_FALSE(Alert::Messages().empty() && Alert::Questions().empty()) << at;
      }
    }
  }
  // The dialog is not reset between passes, so this draws it with whatever values the accepted
  // damaged files have left behind.
  ModDialog::Update(all.d.record);
}

}  // namespace
