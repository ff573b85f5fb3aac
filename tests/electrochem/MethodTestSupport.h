// The fixture the method tests share: a stimulus template pool, an analysis
// tree and a method store of their own, the interface's timing without an
// interface, and room for long sequences; all of it put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineTree.h"
#include "analysis/editor/OnlineProcs.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

class MethodTestFolder : public FileTestFolder {
 protected:
  // prefix names the trees and the method store; fourDacs gives the
  // interface four stimulus outputs, all allocated.
  MethodTestFolder(const char* prefix, bool fourDacs) : prefix_(prefix), fourDacs_(fourDacs) {}
  // The method module's own initialisation, run last.
  virtual void InitMethod() = 0;

  void SetUp() override {
    FileTestFolder::SetUp();
    Stim::InitModule();
    OnlineTree::InitModule();
    pool = Tree::Define(Strings::CStr::Of(prefix_ + "Pool"), Stim::Levels, Stim::RamSizes, StimFile::FileSizes, StimFile::FileToRam,
                        StimFile::RamToFile, StimFile::RecordInit);
    ASSERT_NE(pool, nullptr);
    savedPool = PgfBase::PgfPoolTree;
    savedRoot = PgfBase::PgfPoolRoot;
    PgfBase::PgfPoolTree = pool;
    PgfBase::PgfPoolRoot = static_cast<Stim::StimRootRecord*>(Tree::Create(pool, nullptr));
    analysis = Tree::Define(Strings::CStr::Of(prefix_ + "Analysis"), 3, OnlineTree::RamSizes, OnlineFile::FileSizes,
                            OnlineFile::FileToRam, OnlineFile::RamToFile, OnlineFile::RecordInit);
    ASSERT_NE(analysis, nullptr);
    OnlineBase::MasterPool = analysis;
    OnlineBase::MasterRoot = static_cast<OnlineRootRecord*>(Tree::Create(analysis, nullptr));
    char message[256] = {};
    const std::string store = prefix_ + "Methods.KD";
    ASSERT_TRUE(MethodProcs::Create(StimBase::State.DataFile.Methods, Strings::CStr::Of(store), message)) << message;
    Setup::Settings.VoltageIn = 1;
    // The interface's timing (no interface is opened here): 5 us to 1 s in
    // ticks of 0.1 us.
    saved[0] = VrlBase::MinSamplingTime;
    saved[1] = VrlBase::MaxSamplingTime;
    saved[2] = VrlBase::SecPerTick;
    VrlBase::MinSamplingTime = 5e-6;
    VrlBase::MaxSamplingTime = 1.0;
    VrlBase::SecPerTick = 1e-7;
    savedAdcs = VrlBase::NumberAdcChannels;
    VrlBase::NumberAdcChannels = 8;
    savedPoints = StimBase::State.MaxSamplePoints;
    StimBase::State.MaxSamplePoints = 1 << 20;
    savedStimPoints = StimBase::State.MaxStimPoints;
    StimBase::State.MaxStimPoints = 1 << 20;
    InitMethod();
    savedDacs = StimBase::State.DacsAllocated;
    savedDacChannels = VrlBase::NumberDacChannels;
    if (fourDacs_) {
      StimBase::State.DacsAllocated = 4;
      VrlBase::NumberDacChannels = 4;
    }
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    StimBase::State.DacsAllocated = savedDacs;
    VrlBase::NumberDacChannels = savedDacChannels;
    MethodProcs::Shutdown(StimBase::State.DataFile.Methods);
    OnlineBase::Reset();
    OnlineBase::MasterPool = nullptr;
    OnlineBase::MasterRoot = nullptr;
    Tree::Shutdown(analysis);
    PgfBase::PgfPoolTree = savedPool;
    PgfBase::PgfPoolRoot = savedRoot;
    Tree::Shutdown(pool);
    ProtBase::Event = nullptr;
    StimBase::State.ProtocolRunning = false;
    VrlBase::MinSamplingTime = saved[0];
    VrlBase::MaxSamplingTime = saved[1];
    VrlBase::SecPerTick = saved[2];
    StimBase::State.MaxSamplePoints = savedPoints;
    StimBase::State.MaxStimPoints = savedStimPoints;
    VrlBase::NumberAdcChannels = savedAdcs;
    FileTestFolder::TearDown();
  }

  // The Analysis window works on the pool's analysis, where the user's
  // method "Def-1" (one function) is active; its method list is made.
  void UseAnalysisPool() {
    OnlineBase::OnlinePool = analysis;
    OnlineBase::OnlineRoot = OnlineBase::MasterRoot;
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(analysis, OnlineBase::MasterRoot));
    ASSERT_NE(method, nullptr);
    OnlineProcs::FillDefaultMethod(OnlineBase::MasterRoot, method);
    Strings::Assign(method->Name, "Def-1");
    auto* function = static_cast<OnlineFunctionRecord*>(Tree::Create(analysis, method));
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(function, 7));
    OnlineBase::OnlineMethod = method;
    OnlineBase::OnlineFunction = function;
    OnlineBase::ActiveMethodIndex = OnlineBase::ActiveFunctionIndex = 1;
    OnlineBase::MethodScrollOffset = OnlineBase::FunctionScrollOffset = 0;
    OnlineProcs::UpdateOnlinePool(false);
  }
  // The names the Analysis window's four method slots show.
  static std::vector<std::string> MethodSlots() {
    std::vector<std::string> slots;
    for (const char* slot : OnlineProcs::SlotText) slots.emplace_back(slot);
    return slots;
  }
  // The user appends a function to `method` and makes it the active one.
  OnlineFunctionRecord* ActivateNewFunction(OnlineMethodRecord* method) {
    auto* function = static_cast<OnlineFunctionRecord*>(Tree::Create(analysis, method));
    if (function == nullptr) return nullptr;
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(function, 7));
    OnlineBase::OnlineMethod = method;
    OnlineBase::OnlineFunction = function;
    OnlineBase::ActiveFunctionIndex = Tree::GetEntry(function);
    return function;
  }

  Tree::TreeDescriptor* pool = nullptr;
  Tree::TreeDescriptor* analysis = nullptr;

 private:
  std::string prefix_;
  bool fourDacs_;
  Tree::TreeDescriptor* savedPool = nullptr;
  Stim::StimRootRecord* savedRoot = nullptr;
  double saved[3] = {};
  decltype(VrlBase::NumberAdcChannels) savedAdcs = 0;
  decltype(StimBase::State.MaxSamplePoints) savedPoints = 0;
  decltype(StimBase::State.MaxStimPoints) savedStimPoints = 0;
  decltype(StimBase::State.DacsAllocated) savedDacs = 0;
  decltype(VrlBase::NumberDacChannels) savedDacChannels = 0;
};
