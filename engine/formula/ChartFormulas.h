// What the series of a chart need of the formula handler: their formulas as
// text and back, and the value of a series name's formula.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xls {

class IChartFormulas {
public:
  virtual ~IChartFormulas() = default;
  virtual std::u16string DecodeFormula(const std::vector<uint8_t>& tokens) = 0;
  // Raises the handler's error for a text that is no formula.
  virtual std::vector<uint8_t> EncodeFormula(const std::u16string& text) = 0;
  // The formula's value as text (no sheet or cell context).
  virtual std::u16string EvaluateFormula(const std::vector<uint8_t>& tokens) = 0;
};

}  // namespace xls
