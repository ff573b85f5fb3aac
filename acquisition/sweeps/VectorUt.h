// VectorUt: sample-array operations shared by the acquisition and the data
// file beyond the plain vector kernels: conversion and scaling between the
// four stored sample formats, bit operations on 16-bit digital words, the
// compression of acquired samples into trace samples (optionally low-pass
// filtered first), and the zero offset of a trace over a stimulus segment.
//
// Sample formats (`TraceDataFormat`): 0 int16, 1 int32, 2 float32, 3 float64.
// round() is to nearest with halves away from zero, trunc() toward zero.
// Conversions to the integer formats saturate at the format's limits (NaN
// gives 0). Nil arrays, counts <= 0 and illegal compression arguments make an
// operation do nothing. The module keeps one work area of 32-bit floats for
// converted and filtered copies, grown to what a call needs and kept.
// Main thread only.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/Vivero.h"

namespace VectorUt {

enum TraceDataFormat : uint8_t { Int16 = 0, Int32 = 1, Real32 = 2, Real64 = 3 };

// target := factor x source + offset, element by element, in the target's
// format: int16 from int16 and int32 truncated, from the reals rounded; int32
// from the integers truncated, from the reals rounded; float32 and float64
// convert first (a float64 narrowed to float32) and then scale. Source and
// target may start at the same address (a widening conversion runs from the
// last element down). FALSE with a Notebook alert line for an unknown format,
// for an integer target with memoryTarget (samples in memory are reals:
// "Error: \"int16\" RAM-format not supported."), and for nil arrays.
bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget);

// word := bit `bit` of the word (0 or 1).
void ExtractBit(uint16_t* words, int32_t count, int32_t bit);
// word := (word AND keep) OR set. SetBit leaves the words alone for keep 0
// with set 0, where SetBits clears them.
void SetBit(uint16_t* words, int32_t count, uint16_t keep, uint16_t set);
void SetBits(uint16_t* words, int32_t count, uint16_t keep, uint16_t set);

// count int16 values to float32, from the last element down, so the target
// may start at the source's address.
void ReverseInt16ToReal(const int16_t* source, float* target, int32_t count);

// Output g from source points g*factor .. g*factor + factor - 1 (count div
// factor outputs; the caller has already advanced source past the skip and
// the channel's offset). Mask 0: analog, with singleSample k x source[g*F] + o,
// else (k / (F - skip)) x (sum of the first F - skip points of the group) + o;
// filter (F > 1) first low-passes the source at 1/F of the sample rate.
// Mask != 0: digital, from source point g*F only: 0xFFFF copies it, any other
// mask keeps its bits; with accumulate the bits are OR-ed into the output.
// Analog accumulate adds to the output. sourceFormat is 0 (int16) or 2
// (float32); any other shows "Compress: illegal data format".
void Compress(const void* source, float* target, int32_t count, int32_t factor, int32_t skip, double scale,
              double offset, uint16_t mask, uint8_t sourceFormat, bool accumulate, bool singleSample, bool filter);

// Low-pass filters count source values (int16 or float32) at 1/factor of the
// sample rate into the work area and returns the filtered copy; nil when the
// work area cannot be had or the filter refuses (fewer points than its reach).
const float* FilterData(const void* source, int32_t count, int32_t factor, uint8_t sourceFormat);

// The trace's zero offset := the mean (NaN samples skipped) of its samples in
// the window from..to (fractions) of stimulus segment `segment` of the
// channel that drives it, in this sweep; nothing for segment <= 0, no driving
// channel, no samples, or an empty window.
void ComputeZeroData(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* stimulation, int32_t segment,
                     double from, double to);

// Releases the work area.
void Shutdown();
void ModuleInit();

}  // namespace VectorUt
