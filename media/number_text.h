#pragma once
// Number texts of the source media views, never in the user's locale.

#include <cstdint>
#include <string>

namespace velmora::source_media {

// printf's "%.Nf" with a point as decimal separator; "nan", "inf" and "-inf"
// for values that are not finite.
std::string fixedText(double value, int decimals);
// A decimal integer without separators.
std::string integerText(int64_t value);

}  // namespace velmora::source_media
