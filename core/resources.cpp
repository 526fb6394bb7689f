// The resource list: images by screen, avatars, emojis, sounds and fonts.
#include "core/resources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/fonts.h"
#include "core/player_entry.h"
#include "net/protocol/avatars.h"
#include "net/protocol/messages.h"

namespace chidon {

namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of the regular files in `dir`, symbolic links followed, sorted; nullopt when the
// folder can't be listed (it may still be searchable).
std::optional<std::vector<std::string>> regular_files(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> all_resources() {
  std::vector<std::string> r = {fonts::regular, fonts::bold, fonts::extra_bold, "sqlite.db",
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
  for (int n = 1; n <= protocol::kAvatarCount; ++n) r.push_back(avatar_image(n));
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
  // One listing per folder rather than one stat per file: about 300 files in 7 folders, and
  // 300 system calls would be a large part of start-up.
  struct Folder {
    std::string_view path;
    std::optional<std::vector<std::string>> files;
  };
  std::vector<Folder> folders;
  for (const auto& r : all_resources()) {
    const std::size_t slash = r.rfind('/');
    const std::string_view path =
        slash == std::string::npos ? std::string_view() : std::string_view(r).substr(0, slash);
    auto it = std::find_if(folders.rbegin(), folders.rend(),
                           [&](const Folder& f) { return f.path == path; });
    const Folder& folder = it != folders.rend()
                               ? *it
                               : folders.emplace_back(Folder{
                                     path, regular_files(assets_dir + "/" + std::string(path))});
    const std::string_view name = std::string_view(r).substr(slash + 1);
    const bool present = folder.files
                             ? std::binary_search(folder.files->begin(), folder.files->end(), name)
                             : is_regular_file(assets_dir + "/" + r);
    if (!present) return r;
  }
  return {};
}

}  // namespace chidon
