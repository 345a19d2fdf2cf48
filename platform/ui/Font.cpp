/*
 * Maps each text style to its point size and each style and weight to its name in code. Headline
 * and body share 17 points; they differ by the default semibold weight that Font.h gives headline.
 * Each switch ends with a body or regular fallback for values outside the enumerations.
 */
#include "platform/ui/Font.h"

namespace platform {

// Sizes follow the order of the styles from 34 down to 11, except that headline and body are both
// 17.
double Font::pointSize() const {
  switch (style_) {
    case Style::largeTitle:
      return 34;
    case Style::title:
      return 28;
    case Style::title2:
      return 22;
    case Style::title3:
      return 20;
    case Style::headline:
      return 17;
    case Style::subheadline:
      return 15;
    case Style::body:
      return 17;
    case Style::callout:
      return 16;
    case Style::footnote:
      return 13;
    case Style::caption:
      return 12;
    case Style::caption2:
      return 11;
  }
  // Reached only for a value outside `Style`; it matches the body size.
  return 17;
}

std::string_view Font::styleName() const {
  switch (style_) {
    case Style::largeTitle:
      return "largeTitle";
    case Style::title:
      return "title";
    case Style::title2:
      return "title2";
    case Style::title3:
      return "title3";
    case Style::headline:
      return "headline";
    case Style::subheadline:
      return "subheadline";
    case Style::body:
      return "body";
    case Style::callout:
      return "callout";
    case Style::footnote:
      return "footnote";
    case Style::caption:
      return "caption";
    case Style::caption2:
      return "caption2";
  }
  // Fallback for an out-of-range style, consistent with the body size above.
  return "body";
}

std::string_view Font::weightName() const {
  switch (weight_) {
    case Weight::regular:
      return "regular";
    case Weight::medium:
      return "medium";
    case Weight::semibold:
      return "semibold";
    case Weight::bold:
      return "bold";
    case Weight::heavy:
      return "heavy";
  }
  // Fallback for an out-of-range weight.
  return "regular";
}

}  // namespace platform
