// Formula decoder and reference adjusting: token bytes back to formula text for
// every file version, and in-place shifting of the references in stored tokens.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"

namespace xls {

// Name and sheet texts for the decoder: (kind, index, name index, column, row, var text).
// Kinds: 0 defined name, 1 BIFF5 external name, 2 external-sheet entry, 3 and 4 sheet.
using TNameTextResolver =
    std::function<void(int kind, int index, int nameIndex, int col, int row, std::u16string& text)>;

// Token layout generation of a file version: 8 (BIFF8), 5, 4, 3 or 2.
int FormulaGeneration(TExcelVersion version);

// Size in bytes (identifier included) of the token at p with avail bytes left:
// 0 when the identifier is no token of that version, -1 when its data runs past avail.
int FormulaTokenSize(TExcelVersion version, const uint8_t* p, size_t avail);

// Decodes length bytes of tokens; dataSize (at least length) bounds the array
// constants that follow the tokens. sheet, col and row are -1 without a cell.
// Text constants before Excel 97 are 8-bit text in codePage (0: the ANSI one).
void DecodeFormula(TExcelVersion version, const uint8_t* tokens, int length, int sheet, int col, int row,
                   const TNameTextResolver& resolver, std::u16string& text, int dataSize = -1,
                   unsigned codePage = 0);

// Shifts references when cells are copied or moved; references that leave the
// sheet become their error forms. biff8 selects the BIFF8 or the BIFF5 layout.
void AdjustCell(bool biff8, uint8_t* tokens, int length, bool adjustAll, bool keepRows, int rowDelta, int colDelta);

// Tells whether a 3-D reference through an external-sheet entry points at the
// sheet whose rows or columns change.
using TThisSheetTest = std::function<bool(int extSheetIndex)>;

// Follows rows or columns inserted (delta > 0) or deleted (delta < 0) at first
// row / first column: references after the band move, references inside a
// deleted band become #REF!, areas shrink or grow. Only the non-zero delta applies.
// plainRefs false leaves references without a sheet alone: tokens held by
// another sheet, or by a defined name, reach the changed sheet only in 3-D.
// BIFF5 3-D references name their sheets in the token: those of this workbook
// to biff5Sheet alone (0-based) move. offsets3d leaves 3-D references alone,
// for tokens whose 3-D references count from a base cell (AdjustOffsetsInsertDelete).
void AdjustInsertDelete(bool biff8, uint8_t* tokens, int length, int firstCol, int firstRow, int colDelta,
                        int rowDelta, const TThisSheetTest& thisSheet = nullptr, bool plainRefs = true,
                        int biff5Sheet = -1, bool offsets3d = false);

// The same for BIFF8 tokens whose ptgRefN and ptgAreaN offsets count from a
// base cell, as those of validations and conditional formats: the references
// are resolved from the base cell before the change (base), follow the change
// and are written again as offsets from the base cell after it (newBase).
// Other references are left to AdjustInsertDelete. With changed3d, the
// relative parts of 3-D references count from the base cell too, as Excel
// writes the same sheet's references there: each is written again from the
// new base cell, and follows the change when changed3d says it points at the
// changed sheet. own false: the change is on another sheet, which ptgRefN and
// ptgAreaN do not reach.
void AdjustOffsetsInsertDelete(uint8_t* tokens, int length, int baseCol, int baseRow, int newBaseCol, int newBaseRow,
                               int firstCol, int firstRow, int colDelta, int rowDelta,
                               const TThisSheetTest& changed3d = nullptr, bool own = true);

// Maps the rows or columns lo..hi through an insert (delta > 0) or a delete of
// -delta at first, as references follow them; false when nothing is left of them.
bool ShiftInsertDelete(int& lo, int& hi, int first, int delta, int maxValue);

// Turns the relative tokens of a shared formula into the plain tokens of the cell at (row, col).
void ConvertSharedFormula(bool biff8, uint8_t* tokens, int length, int row, int col);
// The same in two steps, for the many cells of one shared formula: where its
// relative references start, found (and the tokens checked, raising as the
// conversion does) once; then the conversion of a copy of the tokens for each cell.
std::vector<uint32_t> SharedFormulaReferences(bool biff8, const uint8_t* tokens, int length);
void ConvertSharedFormula(bool biff8, uint8_t* tokens, std::span<const uint32_t> references, int row, int col);

// BIFF8 tokens as the encoder writes them, in the BIFF5 layout: references with
// their flags in the row word, strings in the code page, longer name tokens.
// Raises for what BIFF5 tokens cannot hold here (other sheets, external names,
// rows past 16384) rather than storing tokens the file's readers misread.
std::vector<uint8_t> ConvertFormulaToBIFF5(const uint8_t* tokens, int length);

// Bytes of array-constant data that follow length bytes of BIFF8 tokens within dataSize bytes.
int FormulaArrayDataSize(const uint8_t* tokens, int length, int dataSize);

// A sheet name as formulas write it: in apostrophes unless plain letters, digits
// and "_" that do not start with a digit and do not read as a cell reference.
std::u16string QuoteSheetName(const std::u16string& name);

}  // namespace xls
