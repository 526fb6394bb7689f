// What the engine's tests draw and measure Hebrew with: the game's resource folder and two of its
// fonts, since the engine itself names no font.
#pragma once

namespace test_assets {

inline constexpr const char* folder = CHIDON_SOURCE_ASSETS;
inline constexpr const char* regular = "fonts/OpenSansHebrew-Regular.ttf";
inline constexpr const char* bold = "fonts/OpenSansHebrew-Bold.ttf";

}  // namespace test_assets
