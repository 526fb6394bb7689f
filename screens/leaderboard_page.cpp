// The hall of fame page: headings in right-to-left order over a list that the Account service's
// top players fill row by row; an answer that finds the page gone is dropped.
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/account.h"
#include "screens/brief_notice.h"
#include "screens/home_pages.h"

namespace chidon {

namespace {

// Column centres, right to left as they are read: rank, nickname, wins.
struct Columns {
  float rank, nickname, wins;
};
Columns columns() {
  const float L = layout::left(), W = widthS;
  return {L + 0.88f * W, L + 0.54f * W, L + 0.15f * W};
}

engine::Color rank_colour(std::size_t rank) {
  switch (rank) {
    case 1:
      return colors::gold;
    case 2:
      return colors::silver;
    case 3:
      return colors::bronze;
    default:
      return colors::white;
  }
}

void add_row(const engine::NodePtr& list, std::size_t rank, const account::TopEntry& entry) {
  const float W = widthS, row_h = W / 6;
  const float L = layout::left();
  const Columns c = columns();
  // A row lies in the list's own coordinates, x from its left edge and y from its top; its
  // height tells the list how far it can scroll.
  auto row = engine::group();
  row->name = "row" + std::to_string(rank);
  row->w = W, row->h = row_h;
  const float y = row_h / 2;
  const engine::Color shade =
      rank % 2 ? engine::Color{0, 0, 0, 70} : engine::Color{255, 255, 255, 28};
  put(row, engine::rect(W, row_h, shade), W / 2, y);
  const char* font = rank <= 3 ? fonts::bold : fonts::regular;
  const float size = 0.05f * W;
  put(row, engine::text("#" + std::to_string(rank), font, size, rank_colour(rank)), c.rank - L, y);
  auto nickname =
      put(row, engine::text(entry.nickname, font, size, rank_colour(rank)), c.nickname - L, y);
  fit_text(nickname, 0.46f * W);
  auto wins = put(row, engine::text(entry.wins, font, size, colors::green), c.wins - L, y);
  fit_text(wins, 0.26f * W);
  row->alpha = 0;
  put(list, row, 0, float(rank - 1) * row_h);
  fade(row, 1, 100, engine::Ms(rank - 1) * 50);
}

}  // namespace

void build_leaderboard_page(HomeScreen& home, const engine::NodePtr& page) {
  const float W = widthS;
  const float y = page_heading(home, page, "היכל התהילה", colors::gold);
  const Columns c = columns();
  const float heading_y = y + 0.04f * W;
  const char* headings[] = {"דירוג#", "כינוי", "ניצחונות"};
  const float xs[] = {c.rank, c.nickname, c.wins};
  for (int i = 0; i < 3; ++i)
    put(page, engine::text(headings[i], fonts::bold, 0.045f * W, colors::white), xs[i], heading_y);

  const float list_top = heading_y + 0.06f * W;
  auto list = engine::scroll(W, layout::bottom() - list_top);
  list->name = "toplist";
  put(page, list, layout::left(), list_top);

  std::weak_ptr<engine::Node> weak_list = list;
  account::get_top(engine::app().http, server_addresses.auth,
                   home.guard([&home, weak_list](bool failed, const std::string& body) {
                     auto list = weak_list.lock();
                     if (!list) return;  // the page was left before the answer came
                     auto users = failed ? std::nullopt : account::parse_top(body);
                     // A body that can't be read tells the player no more than a failure would.
                     if (!users) {
                       brief_notice(home.top_layer(), "לא ניתן לטעון את היכל התהילה מהשרת");
                       return;
                     }
                     for (std::size_t i = 0; i < users->size(); ++i)
                       add_row(list, i + 1, (*users)[i]);
                   }));
}

}  // namespace chidon
