/*
 * Shrinks or grows a link rectangle to the text size while keeping the edge its alignment names.
 */
#include "ui/hyperlink_geometry.h"

namespace vxa {

LinkRect fitLinkRectToText(LinkRect r, int textWidth, int textHeight, LinkHAlign align,
                           bool centreVertically) {
  if (centreVertically) {
    // Integer halving puts odd slack below or to the right: a 21-high box with 10-high text moves
    // its top down by 5.
    const int dy = ((r.bottom - r.top) - textHeight) / 2;
    r.top += dy;
    r.bottom = r.top + textHeight;
  } else {
    r.bottom = r.top + textHeight;
  }
  switch (align) {
    case LinkHAlign::Center: {
      const int dx = ((r.right - r.left) - textWidth) / 2;
      r.left += dx;
      r.right = r.left + textWidth;
      break;
    }
    case LinkHAlign::Right:
      r.left = r.right - textWidth;
      break;
    case LinkHAlign::Left:
      r.right = r.left + textWidth;
      break;
  }
  return r;
}

}  // namespace vxa
