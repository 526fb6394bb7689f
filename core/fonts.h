// The game's fonts, by resource path: every text of the game names one of them, and the engine
// draws its alerts and stand-in video in them too.
#pragma once

namespace chidon::fonts {

inline constexpr const char* regular = "fonts/OpenSansHebrew-Regular.ttf";
inline constexpr const char* bold = "fonts/OpenSansHebrew-Bold.ttf";
inline constexpr const char* extra_bold = "fonts/OpenSansHebrew-ExtraBold.ttf";

}  // namespace chidon::fonts
