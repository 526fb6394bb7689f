// The resource list: images by screen, avatars, emojis, sounds and fonts.
#include "core/resources.h"

#include <sys/stat.h>

#include "net/protocol/messages.h"

namespace chidon {

std::vector<std::string> all_resources() {
  std::vector<std::string> r = {"fonts/OpenSansHebrew-Regular.ttf", "fonts/OpenSansHebrew-Bold.ttf",
                                "fonts/OpenSansHebrew-ExtraBold.ttf", "sqlite.db",
                                "fakenames.json"};
  for (const char* ui : {"bg",
                         "buttons_bg",
                         "chat",
                         "choose_nickname_text",
                         "clockbg",
                         "close",
                         "coin",
                         "createbutt",
                         "crown",
                         "exitbutt",
                         "fivestarpopup",
                         "goback",
                         "gotostore",
                         "hall_of_fame",
                         "help",
                         "help_text_new",
                         "image_bg",
                         "instagram",
                         "item1",
                         "joinbutt",
                         "loginbutt",
                         "logo",
                         "loserbg",
                         "losetext",
                         "money_bg",
                         "moneyrewardbg",
                         "musicoff",
                         "musicon",
                         "newrecordtext",
                         "nomoneytext",
                         "nothanksbutt",
                         "option1",
                         "option2",
                         "option3",
                         "option4",
                         "optionfalse",
                         "play_alone",
                         "private_game",
                         "random_game",
                         "rightoption",
                         "search",
                         "settings",
                         "soundoff",
                         "soundon",
                         "startgame",
                         "store",
                         "textbox",
                         "top_bar",
                         "userimagebg",
                         "watchvideo",
                         "winnerbg",
                         "wins",
                         "wins_bg",
                         "winsrewardbg",
                         "wintext",
                         "yallabutt"})
    r.push_back(std::string("ui/") + ui + ".png");
  for (int n = 1; n <= 144; ++n) r.push_back("avatars/" + std::to_string(n) + ".png");
  r.push_back("avatars/all_sheet.png");
  for (auto e : protocol::kEmojiNames) {
    r.push_back("emojis/" + std::string(e) + ".png");
    r.push_back("emojis/b" + std::string(e) + ".png");
    r.push_back("sounds/emojis/vemo_" + std::string(e) + ".mp3");
  }
  for (const char* s :
       {"button3.mp3", "money.mp3", "correct.wav", "correct.mp3", "wrong.wav", "incorrect.wav",
        "tick.wav", "swipe.wav", "searching.wav", "victory.mp3", "lose.mp3", "letsplay.mp3",
        "lobby2.mp3", "battle1.mp3", "battle2.mp3", "battle3.mp3", "battle4.mp3"})
    r.push_back(std::string("sounds/") + s);
  return r;
}

std::string first_missing_resource(const std::string& assets_dir) {
  struct stat st {};
  for (const auto& r : all_resources())
    if (::stat((assets_dir + "/" + r).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
  return {};
}

}  // namespace chidon
