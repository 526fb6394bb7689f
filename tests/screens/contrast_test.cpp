// Every text on every screen can be read: each shown text's ink, drawn by the real renderer, is
// held against the pixels behind it (the same frame drawn without that text) with the WCAG
// contrast formula, at three screen shapes. CHIDON_SCREENSHOTS=<folder> also keeps each screen.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/globals.h"
#include "core/ui.h"
#include "engine/render.h"
#include "game/match_screen.h"
#include "tests/game/play.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;
using nlohmann::json;

namespace {

constexpr double kLeastContrast = 4.5;  // WCAG AA for text of ordinary size

struct Pixels {
  int w = 0, h = 0;
  std::vector<Uint32> argb;
  Uint32 at(int x, int y) const { return argb[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

Pixels grab(Game& g) {
  g.app().draw_frame();
  Pixels p;
  p.w = g.app().options.width, p.h = g.app().options.height;
  p.argb.resize(std::size_t(p.w) * std::size_t(p.h));
  SDL_RenderReadPixels(g.app().renderer()->sdl(), nullptr, SDL_PIXELFORMAT_ARGB8888, p.argb.data(),
                       p.w * 4);
  return p;
}

double channel(Uint32 v) {
  const double c = double(v & 0xFF) / 255;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Uint32 argb) {
  return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

double contrast(Uint32 a, Uint32 b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int difference(Uint32 a, Uint32 b) {
  int d = 0;
  for (int shift : {0, 8, 16})
    d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// The contrast of one text: over the pixels where the text changes the frame most (within 5 % of
// the most: its glyphs' fully inked cores, not their soft edges), the ink against the same pixel
// drawn without the text; the tenth percentile, so that the cores over a lighter spot of the
// background count. 0 when the text leaves no ink.
double text_contrast(Game& g, engine::Node& text, const Pixels& shown) {
  const auto b = text.bounds();
  const int x0 = std::max(0, int(std::floor(b.x))), y0 = std::max(0, int(std::floor(b.y)));
  const int x1 = std::min(shown.w, int(std::ceil(b.x + b.w)));
  const int y1 = std::min(shown.h, int(std::ceil(b.y + b.h)));
  if (x0 >= x1 || y0 >= y1) return 0;
  text.visible = false;
  const Pixels behind = grab(g);
  text.visible = true;
  int most = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      most = std::max(most, difference(shown.at(x, y), behind.at(x, y)));
  if (most < 16) return 0;
  std::vector<double> figures;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (difference(shown.at(x, y), behind.at(x, y)) * 20 >= most * 19)
        figures.push_back(contrast(shown.at(x, y), behind.at(x, y)));
  std::sort(figures.begin(), figures.end());
  return figures[figures.size() / 10];
}

// The texts that the player is meant to read now: those of the topmost overlay, or of the
// current scene when none is open, drawn after the last modal layer (a popup's texts, not the
// page dimmed under it); and those of the engine's top layer.
std::vector<engine::NodePtr> readable_texts(Game& g) {
  auto& scenes = g.app().scenes;
  engine::Scene* front = scenes.overlay() ? scenes.overlay() : scenes.current();
  std::vector<engine::NodePtr> out;
  for (const auto& root : {front ? front->view() : nullptr, scenes.top_layer()}) {
    if (!root) continue;
    auto drawn = engine::find_all(root, [](const engine::Node& n) {
      return n.effectively_visible() && n.effective_alpha() > 0;
    });
    for (std::size_t i = drawn.size(); i-- > 0;)
      if (drawn[i]->modal) {
        drawn.erase(drawn.begin(), drawn.begin() + std::ptrdiff_t(i));
        break;
      }
    for (const auto& n : drawn)
      if (n->kind == engine::NodeKind::Text && !n->text.empty()) out.push_back(n);
  }
  return out;
}

json entry(const std::string& nick, long long score, int pic) {
  return {{"nickname", nick}, {"score", score}, {"pic", pic}, {"state", "10"}};
}

void open_results(Game& g, const std::string& type, const json& details) {
  test::open<engine::Scene>(g, "gameOver", {{"gametype", type}, {"gamedetails", details}});
  g.advance(1000);
}

// Four players with the longest names there can be, emojis over the leader and the rightmost,
// and (once reached) the bar of emojis open.
struct FourPlayers : engine::Scene {
  MatchScreen match{*this};
  void did_show() override {
    pulsing_background(view());
    match.build(json::array({entry("guest9999999999", 4200, 3), entry("abc1", 5100, 48),
                             entry("mmmmmmmmmmm", 800, 90), entry("guest1234512345", 0, 144)}),
                {});
    match.update(json::array({entry("guest9999999999", 4200, 3), entry("abc1", 5100, 48),
                              entry("mmmmmmmmmmm", 800, 90), entry("guest1234512345", 0, 144)}),
                 5);
    match.show_emoji("guest1234512345", "laugh");
    match.show_emoji("abc1", "inlove");
  }
};

struct Screen {
  const char* name;
  test::Files profile;  // with the returning player's; `fresh` starts from none
  bool fresh = false;
  std::function<void(Game&)> reach;
};

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all = {
      {"login-too-long",
       {},
       true,
       [](Game& g) {
         g.advance(500);
         test::type_into(g, g.all([](const engine::Node& n) {
                               return n.kind == engine::NodeKind::Field;
                             }).at(0),
                         "abcdefghijkl");
         g.tap("ui/loginbutt.png");
         g.advance(100);
       }},
      {"login-rejected",
       {},
       true,
       [](Game& g) {
         g.advance(500);
         g.tap("ui/loginbutt.png");
         g.wait_until([&] { return test::shown_text(g, "שרת לא זמין") != nullptr; });
         g.advance(500);
       }},
      {"home",
       {{"coins.txt", "1234567"}, {"wins.txt", "12345"}},
       false,
       [](Game& g) { g.advance(1500); }},
      {"leaderboard",
       {},
       false,
       [](Game& g) {
         g.advance(1000);
         g.tap("ui/hall_of_fame.png");
         g.wait_until([&] { return g.app().http.pending() == 0; });
         g.advance(1000);
       }},
      {"shop",
       {},
       false,
       [](Game& g) {
         g.advance(1000);
         g.tap("ui/store.png");
         g.advance(1000);
       }},
      {"private-game",
       {},
       false,
       [](Game& g) {
         g.advance(1000);
         g.tap("ui/private_game.png");
         g.advance(1000);
       }},
      {"settings",
       {},
       false,
       [](Game& g) {
         g.advance(1000);
         g.tap("ui/settings.png");
         g.advance(600);
       }},
      {"solo-question",
       {},
       false,
       [](Game& g) {
         test::open<engine::Scene>(g, "gameAlone");
         g.advance(1500);
       }},
      {"match-four-players",
       {},
       false,
       [](Game& g) {
         g.app().scenes.add("fourPlayers", [] { return std::make_unique<FourPlayers>(); });
         test::open<engine::Scene>(g, "fourPlayers");
         g.advance(700);
         g.tap(g.named("chat"));
         g.advance(600);
       }},
      {"results-solo-record",
       {},
       false,
       [](Game& g) {
         open_results(g, "alone", {{"score", 7000}});
       }},
      {"results-random-lost",
       {},
       false,
       [](Game& g) {
         open_results(g, "random", {{"players", {entry("dana", 6000, 5), entry("abc1", 900, 48)}}});
       }},
      {"results-random-won",
       {},
       false,
       [](Game& g) {
         open_results(g, "random", {{"players", {entry("dana", 600, 5), entry("abc1", 900, 48)}}});
       }},
      {"results-private-ranked",
       {},
       false,
       [](Game& g) {
         open_results(g, "private",
                      {{"players",
                        {entry("dana", 6000, 5), entry("abc1", 900, 48),
                         entry("guest1234512345", 3000, 9), entry("noa", 100, 12)}}});
       }},
      {"results-cancelled",
       {},
       false,
       [](Game& g) { open_results(g, "random", "game_cancelled"); }},
  };
  return all;
}

using Shape = std::pair<int, int>;

class Contrast : public ::testing::TestWithParam<std::tuple<std::size_t, Shape>> {};

std::string case_name(const ::testing::TestParamInfo<Contrast::ParamType>& info) {
  std::string name = screens()[std::get<0>(info.param)].name;
  std::replace(name.begin(), name.end(), '-', '_');
  const Shape shape = std::get<1>(info.param);
  return name + "_" + std::to_string(shape.first) + "x" + std::to_string(shape.second);
}

}  // namespace

TEST_P(Contrast, EveryTextStandsOutFromWhatIsBehindIt) {
  const Screen& screen = screens()[std::get<0>(GetParam())];
  const auto [width, height] = std::get<1>(GetParam());
  test::GameOptions o = screen.fresh ? test::GameOptions{} : test::returning_player(screen.profile);
  if (!screen.fresh) {
    // Later files of the same name win: the screen's own ask for a first visit or a prompt.
    for (const auto& [file, value] : screen.profile)
      for (auto& f : o.profile)
        if (f.first == file) f.second = value;
  }
  o.width = width, o.height = height;
  Game g(o);
  screen.reach(g);

  const Pixels shown = grab(g);
  if (const char* dir = std::getenv("CHIDON_SCREENSHOTS"))
    g.app().screenshot(std::string(dir) + "/contrast-" + screen.name + "-" + std::to_string(width) +
                       "x" + std::to_string(height) + ".png");
  const auto texts = readable_texts(g);
  ASSERT_FALSE(texts.empty()) << screen.name;
  for (const auto& t : texts) {
    const double figure = text_contrast(g, *t, shown);
    if (figure == 0) continue;  // covered, clipped away or off the screen
    std::ostringstream label;
    label.precision(3);
    label << screen.name << " " << width << "x" << height << ": \"" << t->text << "\" " << figure
          << ":1";
    if (std::getenv("CHIDON_CONTRAST_LOG")) std::printf("contrast %s\n", label.str().c_str());
    EXPECT_GE(figure, kLeastContrast) << label.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, Contrast,
                         ::testing::Combine(::testing::Range<std::size_t>(0, screens().size()),
                                            ::testing::Values(Shape{1080, 1920}, Shape{720, 1280},
                                                              Shape{768, 1024})),
                         case_name);
