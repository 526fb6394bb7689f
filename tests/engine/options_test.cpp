// The command line: the engine's own flags and the program's, one parser, the program's name
// in every message and in --help, and exit code 2 for any mistake.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app.h"

using namespace engine;

namespace {

// A program with one flag taking a value (good only when it is "ok" or "fine") and one switch.
struct Demo {
  Program program;
  std::optional<std::string> level;
  bool loud = false;
  std::vector<Flag> flags;
  // The handlers capture `this` and write to this object's fields, so a Demo must stay where it
  // was built: a copy's flags would still set the original.
  Demo() {
    program.name = "demo";
    // A handler returns whether it accepts the value; on false the parser reports the flag's own
    // message. `level` is stored before the check, so it changes even when the value is refused.
    flags = {{"--level", "L", "how far to go", "--level needs ok or fine",
              [this](const std::string& v) {
                level = v;
                return v == "ok" || v == "fine";
              }},
             {"--loud", "", "say more", "", [this](const std::string&) { return loud = true; }}};
  }
  // `args` is taken by value so that the strings, which `argv` only points into, are writable and
  // live through the parse.
  std::optional<Options> parse(std::vector<std::string> args, int& exit_code,
                               std::string* said = nullptr) {
    // Goes in before the pointers are taken, since inserting moves the strings.
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStderr();
    // The parser writes its complaints to stderr, so the call sits between starting and ending the
    // capture; nothing is printed by the test itself meanwhile.
    auto o = parse_options(int(argv.size()), argv.data(), program, flags, exit_code);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (said) *said = err;
    return o;
  }
};

}  // namespace

TEST(CommandLine, TheEnginesFlagsAndTheProgramsMixInAnyOrder) {
  Demo d;
  // Starts at a value the parser is not expected to give, so the 0 below shows that success sets
  // it too.
  int code = -1;
  auto o = d.parse({"--level", "ok", "--headless", "--size", "720x1280", "--loud"}, code);
  ASSERT_TRUE(o);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->width, 720);
  EXPECT_EQ(o->height, 1280);
  EXPECT_EQ(d.level, "ok");
  EXPECT_TRUE(d.loud);
  EXPECT_EQ(o->program.name, "demo");
}

TEST(CommandLine, EveryMistakeIsOneLineInTheProgramsNameAndExitCode2) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--nope"}, "demo: unknown option --nope (see --help)\n"},
      {{"--level", "far"}, "demo: --level needs ok or fine (see --help)\n"},
      {{"--level"}, "demo: --level needs ok or fine (see --help)\n"},
      {{"--automation", "70000"}, "demo: --automation needs a port number (see --help)\n"},
      {{"--size", "1080"}, "demo: --size needs WxH, e.g. 1080x1920 (see --help)\n"},
  };
  // Each case has a fresh Demo, so nothing set by one mistake carries over. A missing value and a
  // wrong one share a message, and comparing the whole text also rules out any further line.
  for (const auto& c : cases) {
    Demo d;
    int code = -1;
    std::string said;
    EXPECT_FALSE(d.parse(c.args, code, &said)) << c.args[0];
    EXPECT_EQ(code, 2) << c.args[0];
    EXPECT_EQ(said, c.line);
  }
}

TEST(CommandLine, HelpListsTheEnginesFlagsThenTheProgramsInOneColumn) {
  Demo d;
  const std::string text = usage(d.program, d.flags);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("usage: demo [options]\n", 0), 0u) << text;
  // Each help text starts after 24 characters: two of indent, then the flag with its value name
  // padded to 22, so "--headless" is followed by 12 spaces and "--level L" by 13.
  const auto headless = text.find("  --headless            run without a window or audio device\n");
  const auto level = text.find("  --level L             how far to go\n");
  const auto loud = text.find("  --loud                say more\n");
  ASSERT_NE(headless, std::string::npos) << text;
  ASSERT_NE(level, std::string::npos) << text;
  ASSERT_NE(loud, std::string::npos) << text;
  EXPECT_LT(headless, level);
  EXPECT_LT(level, loud);
  // `--help` closes the list, after the program's flags and not among the engine's.
  const std::string last = "  --help                this text\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}
