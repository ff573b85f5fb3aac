// Test helper: follows the per-sweep analysis as a remote partner sees it.
// While it lives, the run has an analysis method whose one function is the
// running analysis index (kind 52), and a partner on a polling batch link
// has asked with the remote commands for every analysed sweep's result line
// ("GetOnlineAnalysis " for an acquired sweep, "GetOfflineAnalysis " for a
// stored one, a header line first at a new series). Sweeps() reads those
// lines back. With ShowGraph() the index is also plotted against itself in
// analysis window 1, scaled once per series: the points appear only when
// the last sweep of a series came.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/windows/Graphics.h"

namespace analysistest {

class AnalysedSweeps {
 public:
  AnalysedSweeps() {
    auto& s = Setup::Settings;
    saved_[0] = s.OnlineSweeps;
    saved_[1] = s.OnlineMaxSwp;
    saved_[2] = s.OnlineControl;
    saved_[3] = s.NotebookDigits;
    savedRemote_ = StimBase::State.RemoteActive;
    savedSeparator_ = Strings::ToStd(Strings::CStr(s.ASCIISeparator));
    if (s.OnlineSweeps <= 0) s.OnlineSweeps = 100;
    if (s.OnlineMaxSwp <= 0) s.OnlineMaxSwp = 10;
    s.OnlineControl = 0;
    s.NotebookDigits = 8;
    Strings::Assign(s.ASCIISeparator, "\t");
    link_ = new RemoteTest::PollingLink();
    // No file notifications: only the analysis lines.
    Setup::Settings.BatchCommSync = false;
    analysis_.Create(16);
    analysis_.Add(52)->ToNotebook = false;
    StimBase::State.RemoteActive = true;
    // The partner asks for every result line of acquired and stored sweeps.
    link_->PartnerSends({"SendOnlineAnalysis ALL", "SendOfflineAnalysis ALL"});
  }
  ~AnalysedSweeps() {
    if (graph_) OnlineGraphs::Shutdown();
    if (graphAsked_) {
      auto& s = Setup::Settings;
      s.Graph1Show = savedShow_;
      s.DialogFontSize = savedWindow_[0];
      s.Graph1Width = savedWindow_[1];
      s.Graph1Height = savedWindow_[2];
      s.Graph1Left = savedWindow_[3];
      s.Graph1Top = savedWindow_[4];
    }
    analysis_.Reset();  // sends nothing further
    delete link_;
    auto& s = Setup::Settings;
    s.OnlineSweeps = saved_[0];
    s.OnlineMaxSwp = saved_[1];
    s.OnlineControl = static_cast<int8_t>(saved_[2]);
    s.NotebookDigits = static_cast<int16_t>(saved_[3]);
    Strings::AssignStd(s.ASCIISeparator, savedSeparator_);
    StimBase::State.RemoteActive = savedRemote_;
  }
  AnalysedSweeps(const AnalysedSweeps&) = delete;
  AnalysedSweeps& operator=(const AnalysedSweeps&) = delete;

  // The analysis lines the partner received so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& l : link_->Pending(0)) {
      if (l.rfind(kOnline, 0) == 0 || l.rfind(kOffline, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The sweeps analysed since the last Forget(), one entry each: "on" or
  // "off", group_series_sweep (their counts), "first" where a new series
  // began with it (a header line went ahead), and "#n", its running
  // analysis index (a sweep that is not counted leaves the next one the
  // same index).
  std::vector<std::string> Sweeps() const {
    std::vector<std::string> out;
    bool header = false;
    const std::vector<std::string> lines = Lines();
    for (size_t i = forgotten_; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const bool online = l.rfind(kOnline, 0) == 0;
      std::vector<std::string> fields;
      std::string rest = l.substr(std::string(online ? kOnline : kOffline).size());
      for (size_t at = 0;;) {
        const size_t comma = rest.find(", ", at);
        fields.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos || fields.size() == 4) {
          if (comma != std::string::npos) fields.push_back(rest.substr(comma + 2));
          break;
        }
        at = comma + 2;
      }
      if (fields.size() >= 3 && fields[2] == "0") {
        header = true;
        continue;
      }
      std::string index = fields.size() >= 5 ? fields[4] : "?";
      index.erase(0, index.find_first_not_of(' '));
      out.push_back(std::string(online ? "on " : "off ") + fields[0] + "_" + (fields.size() > 1 ? fields[1] : "?") +
                    "_" + (fields.size() > 2 ? fields[2] : "?") + (header ? " first" : "") + " #" + index);
      header = false;
    }
    return out;
  }
  // Opens analysis window 1 with the graph of the index (needs the
  // framework's screen); FALSE when the window cannot be had.
  bool ShowGraph() {
    auto& s = Setup::Settings;
    graphAsked_ = true;
    savedShow_ = s.Graph1Show;
    savedWindow_[0] = s.DialogFontSize;
    savedWindow_[1] = s.Graph1Width;
    savedWindow_[2] = s.Graph1Height;
    savedWindow_[3] = s.Graph1Left;
    savedWindow_[4] = s.Graph1Top;
    if (s.DialogFontSize <= 0) s.DialogFontSize = 9;
    s.Graph1Show = true;
    s.Graph1Width = 400;
    s.Graph1Height = 300;
    s.Graph1Left = 20;
    s.Graph1Top = 60;
    analysis_.root->GraphWindow[0] = 1;
    OnlineGraphRecord& g = analysis_.method->Graph[0];
    g.On = true;
    g.Entry[0].On = true;
    g.Entry[0].XFunction = g.Entry[0].YFunction = 1;
    g.Entry[0].TraceColor = false;
    g.Entry[0].Color[0] = 65535;  // red, as nothing else in the window
    g.Entry[0].Color[1] = g.Entry[0].Color[2] = 0;
    g.XScaling.ScaleMode = g.YScaling.ScaleMode = 1;  // once per series
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    graph_ = OnlineGraphs::Initialize();
    return graph_;
  }
  // Whether the graph shows the point of running index n.
  bool Plotted(int32_t n) const {
    Graphics::GraphicsWindow* w = OnlineGraphs::GraphDescr[0].Graph.DataWindow;
    if (!graph_ || w == nullptr || OnlineGraphs::GraphDialog1.macWindow == nullptr) return false;
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(w, n, n, h, v);
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
    for (int dv = -1; dv <= 1; ++dv) {
      for (int dh = -1; dh <= 1; ++dh) {
        const uint32_t c = ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv));
        if ((c & 0xFFFFFF) == 0xFF0000) return true;
      }
    }
    return false;
  }
  // Sweeps() starts after the lines received so far.
  void Forget() { forgotten_ = Lines().size(); }

 private:
  static constexpr const char* kOnline = "GetOnlineAnalysis ";
  static constexpr const char* kOffline = "GetOfflineAnalysis ";
  Analysis analysis_;
  RemoteTest::PollingLink* link_ = nullptr;
  int32_t saved_[4] = {};
  bool savedRemote_ = false;
  std::string savedSeparator_;
  size_t forgotten_ = 0;
  bool graph_ = false;
  bool graphAsked_ = false;
  bool savedShow_ = false;
  int16_t savedWindow_[5] = {};
};

}  // namespace analysistest
