// Formulas: compiling, decompiling, merging and evaluating against a note.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- formulas
STATUS NSFFormulaCompile(const char* name, WORD nameLen, const char* text, WORD textLen, FORMULAHANDLE* formula,
                         WORD* len, STATUS* err, WORD* line, WORD* col, WORD* offset, WORD* errLen);
// Takes the compiled formula by address, unlike NSFFormulaGetSize and NSFFormulaMerge, which take
// the FORMULAHANDLE that NSFFormulaCompile hands out.
STATUS NSFFormulaDecompile(const void* formula, BOOL selection, DHANDLE* text, WORD* len);
STATUS NSFFormulaGetSize(FORMULAHANDLE formula, WORD* len);
STATUS NSFFormulaMerge(FORMULAHANDLE column, FORMULAHANDLE selection);
STATUS NSFFormulaSummaryItem(FORMULAHANDLE selection, const char* name, WORD len);
// Start, evaluate and stop share one HCOMPUTE, so one started formula can be evaluated against
// note after note before NSFComputeStop ends it.
STATUS NSFComputeStart(WORD flags, const void* formula, HCOMPUTE* compute);
STATUS NSFComputeStop(HCOMPUTE compute);
// The three BOOL answers come back separately from the value in result and len.
STATUS NSFComputeEvaluate(HCOMPUTE compute, NOTEHANDLE note, DHANDLE* result, WORD* len, BOOL* matches,
                          BOOL* shouldDelete, BOOL* modified);

}  // namespace tqnotes
