// Shared fixture of the acquisition-front tests: a fresh default folder (for
// marker files and logs), the board simulator loaded and reset, the front
// started afresh and pointed at the simulator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/interface/ADTimerTask.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlDebug.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/VrlPollWait.h"
#include "platform/HostLibrary.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"
#include "tests/base/FileTestFolder.h"
#include "ui/windows/Alert.h"

#ifndef VRL_SIM_LIBRARY
#error "the build gives the simulator's location as VRL_SIM_LIBRARY"
#endif

// The simulator's control calls.
struct VrlSim {
  VrlSim_Reset_t Reset = nullptr;
  VrlSim_SetVirtualClock_t SetVirtualClock = nullptr;
  VrlSim_Advance_t Advance = nullptr;
  VrlSim_FollowClock_t FollowClock = nullptr;
  VrlSim_Now_t Now = nullptr;
  VrlSim_SetDriverVersion_t SetDriverVersion = nullptr;
  VrlSim_SetFifoSize_t SetFifoSize = nullptr;
  VrlSim_SetRacks_t SetRacks = nullptr;
  VrlSim_SetOpticalLinkFailures_t SetOpticalLinkFailures = nullptr;
  VrlSim_SetOpenFailures_t SetOpenFailures = nullptr;
  VrlSim_SetCounterFault_t SetCounterFault = nullptr;
  VrlSim_InjectOverflow_t InjectOverflow = nullptr;
  VrlSim_InjectClipping_t InjectClipping = nullptr;
  VrlSim_FailNext_t FailNext = nullptr;
  VrlSim_FailNextStimulusStart_t FailNextStimulusStart = nullptr;
  VrlSim_StallNextStimulus_t StallNextStimulus = nullptr;
  VrlSim_FailNextSampleStart_t FailNextSampleStart = nullptr;
  VrlSim_CallCount_t CallCount = nullptr;
  VrlSim_HoldCall_t HoldCall = nullptr;
  VrlSim_Trigger_t Trigger = nullptr;
  VrlSim_Output_t Output = nullptr;
  VrlSim_Ranges_t Ranges = nullptr;
  VrlSim_Shift_t Shift = nullptr;
  VrlSim_SequenceLength_t SequenceLength = nullptr;
  VrlSim_FifoRequest_t FifoRequest = nullptr;
  VrlSim_SetFifoMemory_t SetFifoMemory = nullptr;
  VrlSim_OutputWords_t OutputWords = nullptr;
  VrlSim_LastOutputWord_t LastOutputWord = nullptr;
  VrlSim_SetDigitalListener_t SetDigitalListener = nullptr;
  VrlSim_SetInputSource_t SetInputSource = nullptr;
  VrlSim_SetAnalogListener_t SetAnalogListener = nullptr;
  VrlSim_SetStartListener_t SetStartListener = nullptr;
  HostLibrary::Library* library = nullptr;  // kept loaded for the whole run

  static VrlSim& Get() {
    static VrlSim sim = Load();
    return sim;
  }

 private:
  template <typename F>
  static void Bind(HostLibrary::Library* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(HostLibrary::Find(lib, name));
  }
  static VrlSim Load() {
    VrlSim s;
    HostLibrary::Library* lib = HostLibrary::Load(VRL_SIM_LIBRARY);
    if (lib == nullptr) return s;
    s.library = lib;
    Bind(lib, s.Reset, "VrlSim_Reset");
    Bind(lib, s.SetVirtualClock, "VrlSim_SetVirtualClock");
    Bind(lib, s.Advance, "VrlSim_Advance");
    Bind(lib, s.FollowClock, "VrlSim_FollowClock");
    Bind(lib, s.Now, "VrlSim_Now");
    Bind(lib, s.SetDriverVersion, "VrlSim_SetDriverVersion");
    Bind(lib, s.SetFifoSize, "VrlSim_SetFifoSize");
    Bind(lib, s.SetRacks, "VrlSim_SetRacks");
    Bind(lib, s.SetOpticalLinkFailures, "VrlSim_SetOpticalLinkFailures");
    Bind(lib, s.SetOpenFailures, "VrlSim_SetOpenFailures");
    Bind(lib, s.SetCounterFault, "VrlSim_SetCounterFault");
    Bind(lib, s.InjectOverflow, "VrlSim_InjectOverflow");
    Bind(lib, s.InjectClipping, "VrlSim_InjectClipping");
    Bind(lib, s.FailNext, "VrlSim_FailNext");
    Bind(lib, s.FailNextStimulusStart, "VrlSim_FailNextStimulusStart");
    Bind(lib, s.StallNextStimulus, "VrlSim_StallNextStimulus");
    Bind(lib, s.FailNextSampleStart, "VrlSim_FailNextSampleStart");
    Bind(lib, s.CallCount, "VrlSim_CallCount");
    Bind(lib, s.HoldCall, "VrlSim_HoldCall");
    Bind(lib, s.Trigger, "VrlSim_Trigger");
    Bind(lib, s.Output, "VrlSim_Output");
    Bind(lib, s.Ranges, "VrlSim_Ranges");
    Bind(lib, s.Shift, "VrlSim_Shift");
    Bind(lib, s.SequenceLength, "VrlSim_SequenceLength");
    Bind(lib, s.FifoRequest, "VrlSim_FifoRequest");
    Bind(lib, s.SetFifoMemory, "VrlSim_SetFifoMemory");
    Bind(lib, s.OutputWords, "VrlSim_OutputWords");
    Bind(lib, s.LastOutputWord, "VrlSim_LastOutputWord");
    Bind(lib, s.SetDigitalListener, "VrlSim_SetDigitalListener");
    Bind(lib, s.SetInputSource, "VrlSim_SetInputSource");
    Bind(lib, s.SetAnalogListener, "VrlSim_SetAnalogListener");
    Bind(lib, s.SetStartListener, "VrlSim_SetStartListener");
    return s;
  }
};

class VrlFixture : public FileTestFolder {
 protected:
  VrlSim& sim = VrlSim::Get();

  void SetUp() override {
    FileTestFolder::SetUp();
    ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
    sim.Reset();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    VrlFramework::ModuleInit();
    VrlFramework::Unload();
    VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
    Vrl::InitModule();
  }
  void TearDown() override {
    CloseBoard();
    VrlPollWait::SetHandler(nullptr);
    FileTestFolder::TearDown();
  }

  // Opens a board of the kind on the virtual clock; each count query moves
  // the clock by 1 ms (or the step a fixture sets after), so that blocking
  // bursts complete; the time between two looks is in that step, so a
  // burst looks again at once instead of sleeping.
  void OpenVirtual(VrlBase::BoardType kind) {
    sim.SetVirtualClock(1, 1e-3);
    VrlPollWait::SetHandler([](double) {});
    ASSERT_TRUE(Vrl::InitInterface(kind)) << VrlBase::ErrorText;
    ASSERT_EQ(Vrl::Status(), 1);
  }
  // Shuts the interface down; its closing burst needs a moving clock.
  void CloseBoard() {
    sim.SetVirtualClock(1, 1e-3);
    Vrl::Shutdown();
  }
  // From here on only Advance moves the clock; a burst waits between its
  // looks in real time again.
  void StillClock() {
    sim.SetVirtualClock(1, 0.0);
    VrlPollWait::SetHandler(nullptr);
  }

  // A burst of 16 values played on output 3 and recorded on input 3, which
  // the board loops back: the values recorded are those played (checked
  // here). The values played; `interval` as the burst leaves it.
  std::vector<int16_t> BurstOnLoopBack(double& interval) {
    int16_t stim[16], response[16] = {};
    for (int i = 0; i < 16; ++i) stim[i] = static_cast<int16_t>(i * 100 - 800);
    EXPECT_TRUE(Vrl::StimAndSample(3, 3, interval, stim, 16, response, 16, 16));
    EXPECT_EQ(std::vector<int16_t>(response, response + 16), std::vector<int16_t>(stim, stim + 16));
    return std::vector<int16_t>(stim, stim + 16);
  }

  std::vector<std::string> AlertLines() const {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) out.push_back(l.text);
    return out;
  }
  std::string LastAlert() const {
    auto a = AlertLines();
    return a.empty() ? std::string() : a.back();
  }
};
