// Where things sit on every game and results screen: the edges of the working area and the
// header row (back button, logo, clock) under the top inset, all as fractions of widthS.
#pragma once

#include "core/globals.h"

namespace chidon::layout {

inline float left() {
  return centerX - widthS / 2;
}
inline float right() {
  return centerX + widthS / 2;
}
inline float top() {
  return centerY - heightS / 2;
}
inline float bottom() {
  return centerY + heightS / 2;
}

// The header row's centre line, and the back button in its left corner.
inline float header_y() {
  return top() + topInset + 0.075f * widthS;
}
inline float back_size() {
  return 0.12f * widthS;
}
inline float back_x() {
  return left() + 0.09f * widthS;
}
inline float logo_width() {
  return 0.36f * widthS;
}

}  // namespace chidon::layout
