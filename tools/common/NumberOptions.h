// Checks of numeric command-line options. CLI11's own range check lets "nan" through (no
// comparison with NaN fails), and "inf" or "1e17" parse as numbers too; a program that turns such
// a value into a duration or a size misbehaves, so every number is checked against its range.
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>
#include <string>

namespace quillory::tools {

// A finite number from `min` to `max`, both included.
inline CLI::Validator numberFrom(double min, double max) {
  std::ostringstream range;
  range << min << " to " << max;
  const std::string text = range.str();
  return CLI::Validator(
      [min, max, text](std::string& input) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value) || value < min ||
            value > max) {
          return "must be a number from " + text + ", not " + input;
        }
        return {};
      },
      "NUMBER in " + text);
}

}  // namespace quillory::tools
