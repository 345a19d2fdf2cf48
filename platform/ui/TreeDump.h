// A JSON description of a laid-out view tree, for tests and for the host's inspection output.
//
// The document:
//   {"size": {"width", "height"}, "family", "renderingMode", "colorScheme", "osVersion",
//    "containerBackground": <node> | null, "root": <node>}
// Each node: {"kind", "frame": {"x", "y", "width", "height"}, ...what the kind has..., "children"}
// with frames in points in widget coordinates, rounded to 1e-6. Colours are
// {"red", "green", "blue", "alpha", "name"}: components resolved in the tree's colour scheme
// (before any accented tinting), and the colour's own description. Per kind:
//   text: "text", "font", "weight", "lineLimit" (null when none), "lineCount", "truncated",
//         "foregroundColor", "accentable"
//   image: "image": {"source": "asset"|"symbol"|"picture", "name", "found" (assets and
//         symbols: whether the catalogue or the system has a picture of the name), "resizable",
//         "accentedRenderingMode" (null when none), "imageScale", "interpolation" (null when
//         not set)}, plus "foregroundColor" and
//         "accentable" for symbols and template pictures
//   color: "color", "accentable";  shape: "shape", "cornerRadius", "cornerStyle", "fill" or
//         "stroke": {"color", "lineWidth"}, "accentable"
//   link: "url";  label: "title";  opacity: "opacity";  padding: "padding": {top, leading, bottom,
//   trailing};  shadow: "shadow": {"color", "radius", "x", "y"};  clipShape / contentShape:
//   "shape";  style: the attributes it sets;  frame / flexibleFrame: the limits given;
//   stacks: "alignment", "spacing";  spacer: "minLength";  lazyVGrid: "columns", "spacing";
//   containerBackground: the content stays in "children" (the background is the document's
//   "containerBackground").
// Missing optional values are null. The dump is pure: it never runs view code.
#pragma once

#include <boost/json/value.hpp>
#include <string>

#include "platform/ui/Layout.h"

namespace platform {

[[nodiscard]] boost::json::value dumpTree(const LayoutTree& tree);

// The same document as compact JSON text, numbers in their shortest round-trip form.
[[nodiscard]] std::string dumpTreeJSON(const LayoutTree& tree);

// JSON text of any value, numbers in their shortest round-trip form.
[[nodiscard]] std::string toJSONText(const boost::json::value& value);

}  // namespace platform
