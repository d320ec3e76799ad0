#pragma once
// Fitting a link control to its text: the control keeps the edge its
// alignment names and shrinks (or grows) to the text's extent.

namespace vxa {

// Edges in the parent's coordinates; right and bottom are exclusive.
struct LinkRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const LinkRect&) const = default;
};

enum class LinkHAlign { Left, Center, Right };

// Horizontally: centred text shrinks equally from both sides, right-aligned
// text keeps the right edge, otherwise the left edge stays. Vertically:
// centred text shrinks equally from top and bottom, otherwise the top stays.
LinkRect fitLinkRectToText(LinkRect rect, int textWidth, int textHeight, LinkHAlign align,
                           bool centreVertically);

}  // namespace vxa
