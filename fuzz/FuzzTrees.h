// The tree-file modules as the fuzz targets and the seed writer use them:
// each module's record sizes and procedures, defining a tree of a module,
// and loading a file into one.
#pragma once

#include <cstdint>
#include <span>

#include "base/IOBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimDecodeV8.h"
#include "records/StimFile.h"
#include "records/StimFileV8.h"
#include "records/StimV8.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "records/ViveroFileV8.h"
#include "records/ViveroV8.h"
#include "files/MarkerProcs.h"
#include "stimulus/PgfBase.h"

namespace FuzzTrees {

struct Form {
  const char* name;
  int32_t levels;
  const int32_t* ramSizes;
  const int32_t* fileSizes;
  Tree::FileToRamProc fileToRam;
  Tree::RamToFileProc ramToFile;
  Tree::RecordInitProc recordInit;
  Tree::ImageToRamProc imageToRam;
};

enum Module : int32_t { Stim = 0, Vivero = 1, StimV8 = 2, ViveroV8 = 3, ModuleCount = 4 };

inline const Form& FormOf(int32_t module) {
  static const Form forms[ModuleCount] = {
      {"Stim", ::Stim::Levels, ::Stim::RamSizes, StimFile::FileSizes, StimFile::FileToRam, StimFile::RamToFile,
       StimFile::RecordInit, StimFile::ImageToRam},
      {"Vivero", ::Vivero::Levels, ::Vivero::RamSizes, ViveroFile::FileSizes, ViveroFile::FileToRam,
       ViveroFile::RamToFile, ViveroFile::RecordInit, ViveroFile::ImageToRam},
      {"StimV8", ::StimV8::Levels, ::StimV8::RamSizes, StimFileV8::FileSizes, StimFileV8::FileToRam,
       StimFileV8::RamToFile, StimFileV8::RecordInit, StimFileV8::ImageToRam},
      {"ViveroV8", ::ViveroV8::Levels, ::ViveroV8::RamSizes, ViveroFileV8::FileSizes, ViveroFileV8::FileToRam,
       ViveroFileV8::RamToFile, ViveroFileV8::RecordInit, ViveroFileV8::ImageToRam},
  };
  return forms[module >= 0 && module < ModuleCount ? module : 0];
}

inline void ModuleInit() {
  TreeTools::ModuleInit();
  StimFile::ModuleInit();
  ViveroFile::ModuleInit();
  StimFileV8::ModuleInit();
  ViveroFileV8::ModuleInit();
  StimDecode::ModuleInit();
  StimDecodeV8::ModuleInit();
  MarkerProcs::ModuleInit();
}

// A tree of the module; fromImage: loads convert from the loader's read area.
inline Tree::TreeDescriptor* Define(int32_t module, const char* name, bool fromImage) {
  const Form& f = FormOf(module);
  Tree::TreeDescriptor* tree =
      Tree::Define(Strings::CStr::Z(name), f.levels, std::span<const int32_t>(f.ramSizes, f.levels),
                   std::span<const int32_t>(f.fileSizes, f.levels), f.fileToRam, f.ramToFile, f.recordInit);
  if (tree != nullptr && fromImage) Tree::SetImageToRam(tree, f.imageToRam);
  return tree;
}

// Loads the named file of the folder into the tree; the file layer's code.
inline int32_t Load(int32_t module, const char* file, Tree::TreeDescriptor* tree, void*& root) {
  int32_t levels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  root = nullptr;
  return TreeFiles::Load(Strings::CStr::Z(file), nullptr, tree, levels,
                         std::span<int32_t>(sizes, FormOf(module).levels), root);
}

// The state a load depends on, as a fresh program has it (GLP mode and a
// writable data file as the input asks).
inline void ResetState(bool glp, bool writable) {
  StimBase::State.GlpMode = glp;
  StimBase::State.DataFile.Writable = writable;
  PgfBase::PgfPoolRoot = nullptr;
}

// The limits a template pool is checked against, as a rig of five outputs
// and four digital lines sets them, and the edition chosen by the input.
inline void SetPoolLimits(bool chart) {
  auto& state = StimBase::State;
  state.MaxSamplePoints = 500000;
  state.MaxStimPoints = 2000000;
  state.DacsAllocated = 5;
  state.MaxOutVolts = 10.24;
  state.MaxDigitalOut = 15;
  state.ShowAlerts = true;
  StimBase::ProgramKind = chart ? StimBase::KindChart : StimBase::KindAcquisition;
}

}  // namespace FuzzTrees
