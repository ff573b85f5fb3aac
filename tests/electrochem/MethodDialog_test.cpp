// The Acquisition Method window on an open experiment file: the pane and
// the fields of a series' stored method, the refusals with and without
// messages, the wrapped text, the clipboard lines, and copying the method
// back into the protocol and its analysis into the pool.
#include "electrochem/MethodDialog.h"

#include <string>
#include <vector>

#include "electrochem/MethodProcs.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/replay/ReplayTestSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ScrapUtil.h"
#include "base/BufferText.h"

namespace {

using namespace replaytest;

class MethodDialogTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    MethodDialog::InitModule();
    Alert::ClearMessages();
    ASSERT_TRUE(MethodDialog::Initialize());
  }
  void TearDown() override {
    MethodDialog::Shutdown();
    MethodDialog::InitModule();
    ReplayTest::TearDown();
  }
  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(MethodDialog::Dialog, n); }

  // The file form of an event of the kind with its defaults, changed by fill.
  template <typename Fill>
  static std::string EventText(uint8_t kind, Fill fill) {
    ProtBase::EventRecord e{};
    EXPECT_TRUE(ProtProcs::FillDefaultEvent(e, kind, 0));
    fill(e.Params);
    char text[256] = {};
    EXPECT_TRUE(ProtASCII::DecodeEvent(&e, 0, 0, text, true));
    return text;
  }
  // A series acquired by the method with this stored text (none: no text),
  // made the target.
  SeriesRecord* MethodSeries(const char* method, const std::string& text, int32_t length = -1) {
    SeriesRecord* series = AddSeries(1, 1);
    Strings::Assign(series->Method, Strings::CStr::Z(method));
    Strings::Assign(series->Label, "swv scan");
    if (!text.empty()) {
      int32_t index = 0;
      char message[256] = {};
      EXPECT_TRUE(MethodProcs::AddMethod(MethodProcs::CurrentStore(), text.data(),
                                         length < 0 ? static_cast<int32_t>(text.size()) + 1 : length, index,
                                         message))
          << message;
      series->MethodTag = index;
    }
    H().Target = series;
    TreeTools::GetRelatives(H(), H().Target);
    return series;
  }
  static std::vector<std::string> Clipboard() {
    BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
    std::vector<std::string> lines;
    for (int32_t n = 1; n <= BufferText::RecordCount(paste); ++n) {
      char line[300] = {};
      BufferText::Get(paste, n, line);
      lines.emplace_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
};

// A square-wave method: its pane with the fields bound to the parsed
// event, the peak-window items by peak mode, the values computed beside the
// fields, the series' texts and the wrapped method text.
TEST_F(MethodDialogTest, ShowsTheStoredMethodInItsPane) {
  struct Case {
    uint8_t peakMode;
    bool window1, window2;
  };
  for (const Case& c : {Case{1, false, false}, Case{2, true, false}, Case{3, true, true}}) {
    const std::string text = EventText(ProtBase::SqrVoltamm, [&](ProtBase::EventParams& p) {
      p.Sqr.SqStartPot = -0.2;
      p.Sqr.SqEndPot = 0.3;
      p.Sqr.SqScanRate = 0.1;
      p.Sqr.SqTau = 0.02;
      p.Sqr.SqAnalysisKind = c.peakMode;
    });
    MethodSeries("SWV", text);
    Alert::ClearMessages();
    MethodDialog::Show();
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    EXPECT_EQ(MethodDialog::ShownPane(), 10);
    EXPECT_EQ(MethodDialog::TheEvent.Kind, ProtBase::SqrVoltamm);
    EXPECT_STREQ(MethodDialog::MethodText, text.c_str());
    EXPECT_STREQ(Item(MethodDialog::kMethodName).text, "SWV");
    EXPECT_STREQ(Item(MethodDialog::kSeriesName).text, "swv scan");
    EXPECT_NE(std::string(Item(MethodDialog::kTargetID).text), "");
    // The start potential's item shows the event's field (editor item 344).
    DialogTypes::DialogItem& start = Item(344 - MethodDialog::kItemShift);
    EXPECT_STREQ(start.name, "SqStartPot");
    EXPECT_EQ(start.value, static_cast<void*>(&MethodDialog::TheEvent.Params.Sqr.SqStartPot));
    EXPECT_DOUBLE_EQ(DialogTypes::ValueAsReal(start), -0.2);
    EXPECT_NEAR(DialogTypes::ValueAsReal(Item(23)), 50, 1e-9);    // the frequency
    EXPECT_NEAR(DialogTypes::ValueAsReal(Item(24)), 0.002, 1e-12);  // the increment
    EXPECT_NEAR(DialogTypes::ValueAsReal(Item(38)), 5, 1e-9);     // the total time
    for (int32_t item : {13, 14, 15}) EXPECT_EQ(Item(item).visible, c.window1) << item << " " << int(c.peakMode);
    for (int32_t item : {10, 11, 12}) EXPECT_EQ(Item(item).visible, c.window2) << item << " " << int(c.peakMode);
    EXPECT_TRUE(Item(MethodDialog::kCopyToProtocol).enabled);
    // Only this method's pane is drawn.
    EXPECT_TRUE(ModDialog::IsVisible(MethodDialog::Dialog, 344 - MethodDialog::kItemShift));
    for (int32_t other : {50, 60, 90, 110, int32_t{MethodDialog::kNoMethod}})
      EXPECT_FALSE(ModDialog::IsVisible(MethodDialog::Dialog, other)) << other;
  }
}

// A Thales impedance method: its pane's two lists show the stored event
// mode and scan direction.
TEST_F(MethodDialogTest, ThalesListsShowTheStoredChoices) {
  struct Case {
    uint8_t mode, dir;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 1}, Case{1, 0}}) {
    const std::string text = EventText(ProtBase::ThalesEIS, [&](ProtBase::EventParams& p) {
      p.ThalesEis.ThEis_EventMode = c.mode;
      p.ThalesEis.ThEis_Dir = c.dir;
    });
    MethodSeries("ThEIS", text);
    MethodDialog::Show();
    ASSERT_EQ(MethodDialog::ShownPane(), 103) << text;
    ASSERT_NE(Item(430 - MethodDialog::kItemShift).value, nullptr);
    ASSERT_NE(Item(445 - MethodDialog::kItemShift).value, nullptr);
    EXPECT_EQ(DialogTypes::ValueAsReal(Item(430 - MethodDialog::kItemShift)), c.mode) << text;
    EXPECT_EQ(DialogTypes::ValueAsReal(Item(445 - MethodDialog::kItemShift)), c.dir) << text;
  }
}

// Without a method the window shows the empty pane: silently for a new
// target, with the reason for the menu command.
TEST_F(MethodDialogTest, RefusalsWithAndWithoutMessages) {
  SeriesRecord* series = MethodSeries("", "");
  ModDialog::Show(MethodDialog::Dialog);
  MethodDialog::Update();
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(MethodDialog::ShownPane(), MethodDialog::kNoMethod);
  EXPECT_FALSE(Item(MethodDialog::kCopyToProtocol).enabled);
  for (int32_t other : {20, 50, 60, 90, 110}) EXPECT_FALSE(ModDialog::IsVisible(MethodDialog::Dialog, other)) << other;
  MethodDialog::Show();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Show Method: Series was not acquired by a method.");
  Strings::Assign(series->Method, "CV");
  MethodDialog::Show();
  EXPECT_EQ(Alert::Messages().back(), "Show Method: No method information stored with this series.");
  EXPECT_STREQ(Item(MethodDialog::kMethodName).text, "CV");

  // Busy: a Notebook line, nothing else.
  StimBase::State.Acquiring = true;
  NotebookCapture::ClearLines();
  MethodDialog::Show();
  StimBase::State.Acquiring = false;
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot show method while performing another task such as acquiring! ");

  // A stored block without a zero within the text capacity is cut at the
  // capacity and not parsed.
  const std::string block(MethodProcs::TextCapacity + 76, 'A');
  MethodSeries("CV", block, static_cast<int32_t>(block.size()));
  Alert::ClearMessages();
  MethodDialog::Show();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Show Method: error while converting method description.");
  EXPECT_EQ(MethodDialog::ShownPane(), MethodDialog::kNoMethod);
  EXPECT_EQ(std::string(MethodDialog::MethodText).size(), static_cast<size_t>(MethodProcs::TextCapacity - 1));
}

// Lines grow to 79 characters, then break after the last comma within the
// last 80 (the blanks after it dropped), else where they stand.
TEST_F(MethodDialogTest, WrapsAfterCommas) {
  std::string text;
  while (text.size() < 200) text += "Field=" + std::to_string(text.size()) + ", ";
  text.resize(200);
  const std::string wrapped = MethodDialog::WrapText(Strings::CStr::Of(text));
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = wrapped.find('\r', from)) != std::string::npos; from = at + 1) lines.push_back(wrapped.substr(from, at - from));
  lines.push_back(wrapped.substr(from));
  ASSERT_EQ(lines.size(), 3u) << wrapped;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].back(), ',') << lines[i];
    EXPECT_LE(lines[i].size(), 80u);
    EXPECT_NE(lines[i + 1].front(), ' ');
  }
  std::string joined;
  for (const auto& l : lines) joined += l + (l.back() == ',' ? " " : "");
  EXPECT_EQ(joined, text);
  // No comma: broken where the line stands.
  const std::string plain(170, 'x');
  const std::string cut = MethodDialog::WrapText(Strings::CStr::Of(plain));
  EXPECT_EQ(cut, std::string(79, 'x') + "\r" + std::string(79, 'x') + "\r" + std::string(12, 'x'));
  // The comma is the character that makes the line too long: the blanks
  // after it, not yet copied, do not start the next line.
  const std::string atEdge = std::string(79, 'x') + ",  Next=1";
  EXPECT_EQ(MethodDialog::WrapText(Strings::CStr::Of(atEdge)), std::string(79, 'x') + ",\rNext=1");
}

// A CV method goes to the clipboard inside its REPEAT lines; an OCP method
// alone.
TEST_F(MethodDialogTest, ClipboardLines) {
  const std::string cv = EventText(ProtBase::CV, [](ProtBase::EventParams& p) { p.Cv.CVScanRate = 0.1; });
  MethodSeries("CV", cv);
  MethodDialog::Show();
  ASSERT_EQ(MethodDialog::ShownPane(), 53);
  MethodDialog::ToClipboard();
  const std::vector<std::string> lines = Clipboard();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("REPEAT", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("CV"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], cv);
  EXPECT_EQ(lines[2].rfind("END_REPEAT", 0), 0u) << lines[2];

  const std::string ocp = EventText(ProtBase::OCP, [](ProtBase::EventParams& p) { p.Ocp.OCPDuration = 2; });
  MethodSeries("OCP", ocp);
  MethodDialog::Show();
  ASSERT_EQ(MethodDialog::ShownPane(), 50);
  MethodDialog::ToClipboard();
  EXPECT_EQ(Clipboard(), std::vector<std::string>{ocp});

  // A series without a method shows the empty pane: the method shown
  // before is not copied any more.
  ModDialog::Show(MethodDialog::Dialog);
  MethodSeries("", "");
  MethodDialog::Update();
  ASSERT_EQ(MethodDialog::ShownPane(), MethodDialog::kNoMethod);
  BufferText::TextBuffer other = ScrapUtil::NewPasteBuffer();
  ASSERT_NE(other, nullptr);
  BufferText::Append(other, "copied elsewhere");
  ScrapUtil::PutPasteBuffer();
  MethodDialog::ToClipboard();
  EXPECT_EQ(Clipboard(), std::vector<std::string>{"copied elsewhere"});
}

// Copy To Protocol inserts the method as a new event after the current one
// with the shown parameters; without a protocol it refuses.
TEST_F(MethodDialogTest, CopyToProtocol) {
  const std::string text = EventText(ProtBase::OCP, [](ProtBase::EventParams& p) {
    p.Ocp.OCPDuration = 3.5;
    p.Ocp.OCPSet = true;
  });
  MethodSeries("OCP", text);
  MethodDialog::Show();
  pooltest::DisposePool();
  ProtBase::Protocol = nullptr;
  MethodDialog::CopyToProtocol();
  EXPECT_EQ(Alert::Messages().back(), "Copy to Protocol: protocol is nil.");
  pooltest::BuildPool({"P"});
  MethodDialog::CopyToProtocol();
  ProtBase::EventRecord* e = ProtBase::Event;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Kind, ProtBase::OCP);
  EXPECT_DOUBLE_EQ(e->Params.Ocp.OCPDuration, 3.5);
  EXPECT_TRUE(e->Params.Ocp.OCPSet);
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified);
  pooltest::DisposePool();
}

// A new series selected while acquiring refreshes the open window without a
// message; the window keeps the method it shows, so Copy To Protocol after
// the acquisition still inserts that method and not an event of no kind.
TEST_F(MethodDialogTest, RefreshWhileAcquiringKeepsTheShownMethod) {
  const std::string text = EventText(ProtBase::OCP, [](ProtBase::EventParams& p) { p.Ocp.OCPDuration = 2.5; });
  MethodSeries("OCP", text);
  MethodDialog::Show();
  ASSERT_EQ(MethodDialog::ShownPane(), 50);
  ModDialog::Show(MethodDialog::Dialog);
  MethodSeries("", "");
  StimBase::State.Acquiring = true;
  MethodDialog::Update();
  StimBase::State.Acquiring = false;
  EXPECT_EQ(MethodDialog::ShownPane(), 50);
  EXPECT_TRUE(Item(MethodDialog::kCopyToProtocol).enabled);
  EXPECT_STREQ(Item(MethodDialog::kMethodName).text, "OCP");
  pooltest::BuildPool({"P"});
  MethodDialog::CopyToProtocol();
  ASSERT_NE(ProtBase::Event, nullptr);
  EXPECT_EQ(ProtBase::Event->Kind, ProtBase::OCP);
  EXPECT_DOUBLE_EQ(ProtBase::Event->Params.Ocp.OCPDuration, 2.5);
  pooltest::DisposePool();
}

}  // namespace
