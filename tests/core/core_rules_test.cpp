// The pure rules of core: the working size, separators, stored numbers, the guest name, the
// profile store's semantics, atomic saves included, whose name a kept token is, and resources.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/account_token.h"
#include "core/globals.h"
#include "core/profile.h"
#include "core/resources.h"
#include "core/ui.h"
#include "engine/node.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/screenshot.h"
#include "engine/text.h"
#include "tests/support/harness.h"

using namespace chidon;

TEST(WorkingSize, NarrowsWideScreensTo16By9AndLeavesTallOnes) {
  struct Case {
    float w, h, ew, eh;
  };
  for (Case c :
       {Case{768, 1024, 576, 1024}, Case{800, 1280, 720, 1280}, Case{1080, 1920, 1080, 1920},
        Case{1242, 2688, 1242, 2688}, Case{1920, 1080, 608, 608 * 1.7777777777777777f}}) {
    auto ws = working_size(c.w, c.h);
    EXPECT_FLOAT_EQ(ws.width, c.ew) << c.w << "x" << c.h;
    EXPECT_NEAR(ws.height, c.eh, 0.01) << c.w << "x" << c.h;
  }
}

TEST(Separators, GroupDigitsByThreeFromTheRight) {
  struct Case {
    long long n;
    const char* s;
  };
  for (Case c : {Case{0, "0"}, Case{500, "500"}, Case{1050, "1,050"}, Case{999999, "999,999"},
                 Case{1234567, "1,234,567"}, Case{-1234, "-1,234"}})
    EXPECT_EQ(with_separators(c.n), c.s);
}

TEST(StoredNumbers, OnlyWholeNumbersParse) {
  EXPECT_EQ(parse_number("500"), 500);
  EXPECT_EQ(parse_number("-3"), -3);
  EXPECT_EQ(parse_number("12\n"), 12);
  for (const char* bad : {"", "empty", "12a", "1.5", "0x10", "99999999999999999999"})
    EXPECT_EQ(parse_number(bad), std::nullopt) << bad;
}

TEST(GuestName, TwoDrawsAfterTheSameSecondsSeedReadAsOneNumberTwice) {
  auto saved = engine::wall_clock_seconds;
  engine::wall_clock_seconds = [] { return std::time_t(1700000000); };
  std::string name = make_guest_name();
  engine::wall_clock_seconds = saved;
  ASSERT_EQ(name.rfind("guest", 0), 0u);
  std::string digits = name.substr(5);
  ASSERT_EQ(digits.size() % 2, 0u);
  EXPECT_EQ(digits.substr(0, digits.size() / 2), digits.substr(digits.size() / 2));
  EXPECT_NE(digits[0], '0');
}

TEST(ProfileStore, MissingKeysReadEmptyAndReadersStoreTheirDefaults) {
  test::TempDir dir;
  Profile p(dir.path());
  EXPECT_EQ(p.load("coins.txt"), "empty");
  EXPECT_EQ(p.coins(), 500);
  EXPECT_EQ(p.load("coins.txt"), "500");
  EXPECT_EQ(p.number("wins.txt", 0, false), 0);
  EXPECT_EQ(p.load("wins.txt"), "empty");
  EXPECT_EQ(p.avatar(), "48");
  EXPECT_EQ(p.load("theuserimage.txt"), "48");
  EXPECT_EQ(p.username().rfind("guest", 0), 0u);
  EXPECT_EQ(p.load("username.txt"), p.username());  // made once, then kept
}

TEST(ProfileStore, ADamagedNumberReadsAsTheReadersDefaultAndIsLeftAlone) {
  test::TempDir dir;
  Profile p(dir.path());
  p.save("coins.txt", "12x");
  EXPECT_EQ(p.coins(), 500);
  EXPECT_EQ(p.load("coins.txt"), "12x");
}

// Showing and staking start a missing balance at 500; rewards and refunds count it as 0.
TEST(ProfileStore, CoinReadersKeepTheirOwnDefaults) {
  enum class Op { show, stake, credit };
  struct Case {
    const char* stored;  // "empty": no file
    Op op;
    long long amount;
    long long returned;  // coins() and credit_coins() only
    const char* after;
  };
  for (Case c : {
           Case{"empty", Op::show, 0, 500, "500"},
           Case{"12x", Op::show, 0, 500, "12x"},
           Case{"300", Op::show, 0, 300, "300"},
           Case{"empty", Op::stake, 50, 0, "450"},
           Case{"12x", Op::stake, 50, 0, "450"},
           Case{"300", Op::stake, 50, 0, "250"},
           Case{"empty", Op::credit, 100, 100, "100"},
           Case{"12x", Op::credit, 100, 100, "100"},
           Case{"300", Op::credit, 50, 350, "350"},
       }) {
    test::TempDir dir;
    Profile p(dir.path());
    if (std::string(c.stored) != "empty") p.save("coins.txt", c.stored);
    switch (c.op) {
      case Op::show:
        EXPECT_EQ(p.coins(), c.returned) << c.stored;
        break;
      case Op::stake:
        p.stake_coins(c.amount);
        break;
      case Op::credit:
        EXPECT_EQ(p.credit_coins(c.amount), c.returned) << c.stored;
        break;
    }
    EXPECT_EQ(p.load("coins.txt"), c.after) << c.stored << " op " << int(c.op);
  }
}

TEST(ProfileStore, SavesReplaceTheWholeFileAndLeaveNoTemporaryBehind) {
  test::TempDir dir;
  Profile p(dir.path());
  p.save("coins.txt", 123456);
  p.save("coins.txt", 7);
  EXPECT_EQ(p.load("coins.txt"), "7");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(ProfileStore, ASaveThatCannotBeWrittenLeavesTheOldValue) {
  test::TempDir dir;
  Profile p(dir.path());
  p.save("coins.txt", 500);
  // A folder where the temporary file would go makes the write fail before the rename.
  std::filesystem::create_directory(dir.path() + "/coins.txt.tmp");
  EXPECT_FALSE(p.save("coins.txt", 0));
  EXPECT_EQ(p.load("coins.txt"), "500");
}

// Damage from outside the game: a folder where a profile file belongs.
TEST(ProfileStore, AFolderInAFilesPlaceReadsEmptyAndAnEmptyOneGivesWayToTheNextSave) {
  test::TempDir dir;
  Profile p(dir.path());
  std::filesystem::create_directory(dir.path() + "/coins.txt");
  EXPECT_EQ(p.load("coins.txt"), "empty");
  EXPECT_EQ(p.coins(), 500);  // its reader's default, stored over the empty folder
  EXPECT_EQ(p.load("coins.txt"), "500");

  std::filesystem::create_directories(dir.path() + "/wins.txt/kept");
  EXPECT_EQ(p.load("wins.txt"), "empty");
  EXPECT_FALSE(p.save("wins.txt", 3));  // what the folder holds is not the game's to delete
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/wins.txt/kept"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/wins.txt.tmp"));
}

// A token is presented only for the name it belongs to, whatever shape the file is in.
TEST(AccountToken, TokenTxtIsReadTolerantlyAndOnlyForItsOwnName) {
  struct Case {
    const char* file;      // token.txt; "empty": no file
    const char* username;  // username.txt; "empty": no file
    const char* asked;
    const char* token;
  };
  for (Case c : {
           Case{"abc1 0123abcd", "abc1", "abc1", "0123abcd"},
           Case{"abc1 0123abcd\n", "abc1", "abc1", "0123abcd"},
           Case{"  abc1   0123abcd \r\n", "abc1", "abc1", "0123abcd"},
           Case{"abc1 0123abcd", "abc1", "guest77", ""},
           // The older form: a bare token is the name's in username.txt as it is read.
           Case{"0123abcd\n", "abc1", "abc1", "0123abcd"},
           Case{"0123abcd", "abc1\n", "abc1", "0123abcd"},
           Case{"0123abcd", "guest55", "abc1", ""},
           // "Empty" was accepted as "empty", which the home screen then replaced by a guest.
           Case{"0123abcd", "empty", "guest12341234", ""},
           Case{"empty 0123abcd", "guest12341234", "guest12341234", ""},
           Case{"empty", "abc1", "abc1", ""},
           Case{"", "abc1", "abc1", ""},
           Case{"\n", "abc1", "abc1", ""},
           Case{"abc1 t0k\x01en", "abc1", "abc1", ""},
           Case{"abc1 two words", "abc1", "abc1", ""},
       }) {
    test::TempDir dir;
    Profile p(dir.path());
    if (std::string(c.file) != "empty") p.save(kTokenKey, c.file);
    if (std::string(c.username) != "empty") p.save("username.txt", c.username);
    EXPECT_EQ(token_for(p, c.asked), c.token) << c.file << " / " << c.asked;
  }
}

TEST(AccountToken, ABareTokenIsNamedAfterTheNicknameStoredWhenStartUpReadsIt) {
  struct Case {
    const char* file;
    const char* username;  // "empty": no file
    const char* after;
  };
  for (Case c : {
           Case{"0123abcd\n", "abc1", "abc1 0123abcd"},
           Case{"0123abcd", "empty", "empty 0123abcd"},
           Case{"abc1 0123abcd", "guest5", "abc1 0123abcd"},
           Case{" \n", "abc1", " \n"},
       }) {
    test::TempDir dir;
    Profile p(dir.path());
    p.save(kTokenKey, c.file);
    if (std::string(c.username) != "empty") p.save("username.txt", c.username);
    name_bare_token(p);
    EXPECT_EQ(p.load(kTokenKey), c.after) << c.file;
  }
}

TEST(AccountToken, AClaimedTokenIsKeptUnlessTheNameHasOneAlready) {
  test::TempDir dir;
  Profile p(dir.path());
  p.save("username.txt", "empty");
  p.save(kTokenKey, "0ld");  // the older form, for "empty"
  keep_claimed_token(p, "guest77", "fresh1");
  EXPECT_EQ(p.load(kTokenKey), "guest77 fresh1");
  keep_claimed_token(p, "guest77", "fresh2");
  EXPECT_EQ(token_for(p, "guest77"), "fresh1");
  keep_claimed_token(p, "guest88", "bad token");
  EXPECT_EQ(token_for(p, "guest77"), "fresh1");
  save_token(p, "abc1", "new");
  EXPECT_EQ(p.load(kTokenKey), "abc1 new");
  EXPECT_EQ(token_for(p, "guest77"), "");
}

TEST(Resources, EveryResourceTheGameAsksForIsThereAndImagesDecode) {
  EXPECT_EQ(first_missing_resource(CHIDON_SOURCE_ASSETS), "");
  engine::set_assets_dir(CHIDON_SOURCE_ASSETS);
  for (const auto& r : all_resources()) {
    if (r.size() > 4 && r.substr(r.size() - 4) == ".png") {
      auto s = engine::image_size(r);
      EXPECT_GT(s.w * s.h, 0) << r;
    }
  }
}

TEST(Resources, AnEmptyFolderNamesTheFirstMissingFile) {
  test::TempDir dir;
  EXPECT_EQ(first_missing_resource(dir.path()), "fonts/OpenSansHebrew-Regular.ttf");
}

// The pulsing backdrop is rescaled over the whole screen in every frame, so it is drawn from its
// nearest pixels; that is only right while the picture stays soft enough for the eye to see no
// difference from its filtered drawing (here: no channel of any pixel off by more than 3).
TEST(Resources, ThePulsingBackdropLooksTheSameUnfiltered) {
  engine::set_assets_dir(CHIDON_SOURCE_ASSETS);
  constexpr int w = 1080, h = 1920;
  auto drawn = [&](float scale, bool smooth) {
    SDL_Surface* target = nullptr;
    SDL_Renderer* sdl = engine::make_software_renderer(w, h, &target);
    std::vector<Uint32> pixels;
    {
      engine::Renderer r(sdl);
      r.set_viewport(w, h);
      auto bg = engine::image("ui/bg.png", w, h);
      bg->x = w / 2.0f, bg->y = h / 2.0f;
      bg->xscale = bg->yscale = scale;
      bg->smooth = smooth;
      r.draw(bg);
      SDL_RenderFlush(sdl);
      const auto* p = static_cast<const Uint32*>(target->pixels);
      pixels.assign(p, p + w * h);
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(target);
    return pixels;
  };
  for (float scale : {1.1f, 1.25f, 1.4f}) {
    const auto filtered = drawn(scale, true), nearest = drawn(scale, false);
    int worst = 0;
    for (std::size_t i = 0; i < filtered.size(); ++i)
      for (int shift : {0, 8, 16})
        worst = std::max(
            worst, std::abs(int(filtered[i] >> shift & 0xFF) - int(nearest[i] >> shift & 0xFF)));
    EXPECT_LE(worst, 3) << "at scale " << scale;
  }
}
