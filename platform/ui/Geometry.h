// Points, sizes, rectangles, insets, edges and alignments of the view system.
//
// All lengths are in points; a renderer multiplies them by its scale factor. `kInfinity` stands for
// an unbounded length (a maximum frame size, or the largest proposal a container makes).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace platform {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  [[nodiscard]] double maxX() const { return x + width; }
  [[nodiscard]] double maxY() const { return y + height; }
  [[nodiscard]] Size size() const { return {width, height}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A set of edges, combined with `|`: `Edges::top | Edges::bottom`.
class Edges {
 public:
  static constexpr std::uint8_t kTop = 1, kLeading = 2, kBottom = 4, kTrailing = 8;
  constexpr explicit Edges(std::uint8_t bits) : bits_(bits) {}
  static constexpr Edges top() { return Edges(kTop); }
  static constexpr Edges leading() { return Edges(kLeading); }
  static constexpr Edges bottom() { return Edges(kBottom); }
  static constexpr Edges trailing() { return Edges(kTrailing); }
  static constexpr Edges horizontal() { return Edges(kLeading | kTrailing); }
  static constexpr Edges vertical() { return Edges(kTop | kBottom); }
  static constexpr Edges all() { return Edges(kTop | kLeading | kBottom | kTrailing); }
  [[nodiscard]] constexpr bool contains(Edges other) const {
    return (bits_ & other.bits_) == other.bits_;
  }
  friend constexpr Edges operator|(Edges a, Edges b) {
    return Edges(static_cast<std::uint8_t>(a.bits_ | b.bits_));
  }
  // The insets of `amount` on these edges, zero on the others.
  [[nodiscard]] constexpr EdgeInsets insets(double amount) const {
    return {contains(top()) ? amount : 0, contains(leading()) ? amount : 0,
            contains(bottom()) ? amount : 0, contains(trailing()) ? amount : 0};
  }

 private:
  std::uint8_t bits_;
};

enum class HorizontalAlignment : std::uint8_t { leading, center, trailing };
enum class VerticalAlignment : std::uint8_t { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() {
    return {HorizontalAlignment::leading, VerticalAlignment::center};
  }
  static constexpr Alignment trailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::center};
  }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment bottom() {
    return {HorizontalAlignment::center, VerticalAlignment::bottom};
  }
  static constexpr Alignment topLeading() {
    return {HorizontalAlignment::leading, VerticalAlignment::top};
  }
  static constexpr Alignment topTrailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::top};
  }
  static constexpr Alignment bottomLeading() {
    return {HorizontalAlignment::leading, VerticalAlignment::bottom};
  }
  static constexpr Alignment bottomTrailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::bottom};
  }
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// The offset that places a box of length `inner` inside `outer` at the given alignment.
[[nodiscard]] constexpr double alignedOffset(HorizontalAlignment a, double outer, double inner) {
  switch (a) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::center:
      return (outer - inner) / 2;
    case HorizontalAlignment::trailing:
      return outer - inner;
  }
  return 0;
}
[[nodiscard]] constexpr double alignedOffset(VerticalAlignment a, double outer, double inner) {
  switch (a) {
    case VerticalAlignment::top:
      return 0;
    case VerticalAlignment::center:
      return (outer - inner) / 2;
    case VerticalAlignment::bottom:
      return outer - inner;
  }
  return 0;
}

// A size a parent offers its child. A missing length asks for the child's ideal length; zero asks
// for its minimum and `kInfinity` for its maximum.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  static ProposedSize unspecified() { return {}; }
  static ProposedSize of(Size size) { return {size.width, size.height}; }
  friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

}  // namespace platform
