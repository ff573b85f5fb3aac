// Test helpers for the solution base: a base built in memory from a table,
// and the open experiment's solution tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "records/Solution.h"
#include "records/StimBase.h"
#include "records/Tree.h"

namespace solbase {

struct Ingredient {
  double conc;
  std::string name;
};
struct Entry {
  int32_t index;
  std::string name;
  std::vector<Ingredient> ingredients = {};
};

// Replaces the loaded base by one holding the entries in this order.
inline void Make(const std::vector<Entry>& entries) {
  ASSERT_TRUE(SolFile::DefineSolBaseTree());
  SolutionDialog::SolBaseRoot = Tree::Create(SolutionDialog::SolBaseTree, nullptr);
  ASSERT_NE(SolutionDialog::SolBaseRoot, nullptr);
  static_cast<Solution::SolutionRootRecord*>(SolutionDialog::SolBaseRoot)->Version = 1000;
  for (const Entry& e : entries) {
    auto* s = static_cast<Solution::SolutionRecord*>(Tree::Create(SolutionDialog::SolBaseTree, SolutionDialog::SolBaseRoot));
    ASSERT_NE(s, nullptr);
    s->Index = e.index;
    Strings::AssignStd(s->Name, e.name);
    for (const Ingredient& i : e.ingredients) {
      auto* c = static_cast<Solution::ChemicalRecord*>(Tree::Create(SolutionDialog::SolBaseTree, s));
      ASSERT_NE(c, nullptr);
      c->Conc = i.conc;
      Strings::AssignStd(c->Name, i.name);
    }
  }
}

// A fresh, empty solution tree in the open experiment (writable as asked).
inline void MakeDataTree(bool writable) {
  TreeHandle& h = StimBase::State.DataFile;
  Tree::Shutdown(h.SolTree);
  ASSERT_TRUE(SolFile::DefineSolTree(h.SolTree));
  h.SolRoot = Tree::Create(h.SolTree, nullptr);
  SolFile::DefaultSolRoot(h.SolRoot);
  h.DataFileRec.isOpen = writable;
  h.Writable = writable;
}

inline void DropDataTree() {
  TreeHandle& h = StimBase::State.DataFile;
  Tree::Shutdown(h.SolTree);
  h.SolRoot = nullptr;
  h.DataFileRec.isOpen = false;
  h.Writable = false;
}

// The indices of the solutions of a tree's root, in order.
inline std::vector<int32_t> Indices(void* root) {
  std::vector<int32_t> out;
  if (root == nullptr) return out;
  for (int32_t n = 1; n <= Tree::Entries(root); ++n)
    out.push_back(static_cast<Solution::SolutionRecord*>(Tree::Get(root, n))->Index);
  return out;
}

// Releases everything the helpers made and the flags they touch.
inline void Reset() {
  SolutionDialog::ShutdownSolBase();
  DropDataTree();
  StimBase::State.SolutionsModified = false;
  StimBase::State.SolutionsReadOnly = false;
}

}  // namespace solbase
