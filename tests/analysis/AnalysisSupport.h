// Test helper: an analysis tree with one method whose functions the test
// adds, made the active analysis of the run, with a result matrix. Reset()
// removes it and leaves the analysis globals empty.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineTree.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "analysis/editor/OnlineProcs.h"

namespace analysistest {

struct Analysis {
  Tree::TreeDescriptor* tree = nullptr;
  OnlineRootRecord* root = nullptr;
  OnlineMethodRecord* method = nullptr;

  // Results: entries of the result matrix.
  void Create(int32_t results = 16) {
    OnlineRun::ModuleInit();
    OnlineFile::ModuleInit();
    OnlineTree::ModuleInit();
    Reset();
    tree = Tree::Define("OnlineTest.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                        OnlineFile::RamToFile, OnlineFile::RecordInit);
    root = static_cast<OnlineRootRecord*>(Tree::Create(tree, nullptr));
    OnlineProcs::FillDefaultRoot(root);
    method = static_cast<OnlineMethodRecord*>(Tree::Create(tree, root));
    OnlineProcs::FillDefaultMethod(root, method);
    OnlineBase::OnlinePool = tree;
    OnlineBase::OnlineRoot = root;
    OnlineBase::OnlineMethod = method;
    OnlineRun::InitModule();
    OnlineRun::ReallocateMatrix(Setup::Settings.OnlineSweeps, results);
  }
  // Appends a function of the kind with its defaults.
  OnlineFunctionRecord* Add(int32_t kind) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(f, kind));
    return f;
  }
  // Graph 1 of the method, shown in Analysis Window 1 and on, its first
  // entry drawing function y over function x.
  OnlineGraphRecord& FirstGraph(int16_t x, int16_t y) {
    root->GraphWindow[0] = 1;
    OnlineGraphRecord& g = method->Graph[0];
    g.On = true;
    g.Entry[0].On = true;
    g.Entry[0].XFunction = x;
    g.Entry[0].YFunction = y;
    return g;
  }
  ~Analysis() { Reset(); }
  void Reset() {
    OnlineBase::Reset();
    OnlineRun::InitModule();
    if (tree != nullptr) Tree::Shutdown(tree);
    root = nullptr;
    method = nullptr;
  }
};

}  // namespace analysistest
