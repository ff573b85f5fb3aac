// AmplTree: the amplifier-state tree of an experiment (".amp").
//
// Three levels: root, series, state. With every stored series the program
// keeps one series record (numbered like the data series' amplifier-series
// number) and under it one state record per amplifier (state numbers 1, 2,
// ...) holding the amplifier's state block and the series' lock-in
// parameters. The file form of the records is module AmplTreeFile. The
// handle keeps the tree as AmplTree and its root as AmplRoot (nil when the
// program keeps no amplifier-state tree).
#pragma once

#include <cstdint>

#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/AmplifierTypes.h"
#include "records/LockInTypes.h"

namespace AmplTree {

inline constexpr int32_t Levels = 3;

struct AmplRootRecord {
  uint32_t NodeFlags;
  int32_t Version;
  char VersionText[32];
  char AmplifierName[32];
  uint8_t ActiveAmpl;
  uint8_t ADBoard;
  uint8_t ProgramKind;  // the edition kind + 1
};

struct AmplSeriesRecord {
  uint32_t NodeFlags;
  int32_t SeriesNumber;
};

struct AmplStateRecord {
  uint32_t NodeFlags;
  int32_t StateNumber;
  uint8_t Kind;  // 1 ordinary; 2 still carries the two solution indices
  LockIn::LockInSeriesParams LockInParams;
  Amplifier::AmplifierState State;
  int32_t IntSolution;
  int32_t ExtSolution;
};

// In-memory record sizes per level.
inline const int32_t RamSizes[Levels] = {static_cast<int32_t>(sizeof(AmplRootRecord)),
                                         static_cast<int32_t>(sizeof(AmplSeriesRecord)),
                                         static_cast<int32_t>(sizeof(AmplStateRecord))};

// Defines the tree (heap "AmplBuf.KD"); FALSE with the reason in Tree::Error.
bool DefineTree(Tree::TreeDescriptor*& tree);
// Version 1000, this program's version text, amplifier name, the configured
// amplifier and board, the edition kind + 1.
void FillDefaultRoot(void* root);
// The first series record with that number under the open experiment's
// root; nil without a tree.
AmplSeriesRecord* GetSeries(int32_t seriesNumber);
// The first state of that series with that number; nil for state 0.
AmplStateRecord* GetState(int32_t seriesNumber, int32_t stateNumber);
// Deletes the last series record numbered like the data series'
// amplifier-series number.
void DeleteSeries(const SeriesRecord* dataSeries);
// Writes " \".amp\"-file swapped. " after a load that read swapped records.
void TreeLoadResult();

void InitModule();
void ModuleInit();

}  // namespace AmplTree
