// The shipped question bank and nickname list as the game reads them: every row playable, the
// levels full enough for many games without repeats, every nickname a name a player could have.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Row {
  long long id = 0;
  std::string question;
  std::vector<std::string> options;  // the right answer first, then the three wrong ones
  bool level_null = false;
  long long level = 0;
};

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Reads the table once for the whole suite; a failure to open leaves the rows empty and is
// reported by the first test.
class QuestionBank : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rows_ = new std::vector<Row>;
    error_ = new std::string;
    const std::string path = std::string(CHIDON_ASSETS_DIR) + "/sqlite.db";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      *error_ = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT id, question, rightoption, option1, option2, option3, valued FROM quests";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      *error_ = std::string("cannot read quests: ") + sqlite3_errmsg(db);
      sqlite3_close(db);
      return;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      row.id = sqlite3_column_int64(statement, 0);
      row.question = column_text(statement, 1);
      for (int column = 2; column <= 5; ++column) {
        row.options.push_back(column_text(statement, column));
      }
      row.level_null = sqlite3_column_type(statement, 6) == SQLITE_NULL;
      row.level = sqlite3_column_int64(statement, 6);
      rows_->push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }

  static void TearDownTestSuite() {
    delete rows_;
    delete error_;
  }

  static const std::vector<Row>& rows() { return *rows_; }
  static const std::string& error() { return *error_; }

 private:
  static inline std::vector<Row>* rows_ = nullptr;
  static inline std::string* error_ = nullptr;
};

TEST_F(QuestionBank, OpensAndHoldsRows) {
  ASSERT_EQ(error(), "");
  EXPECT_FALSE(rows().empty());
}

TEST_F(QuestionBank, EveryRowHasAQuestionAndFourDistinctNonEmptyOptions) {
  for (const auto& row : rows()) {
    EXPECT_NE(trimmed(row.question), "") << "id " << row.id;
    std::set<std::string> distinct;
    for (const auto& option : row.options) {
      EXPECT_NE(trimmed(option), "") << "id " << row.id;
      distinct.insert(trimmed(option));
    }
    EXPECT_EQ(distinct.size(), 4u) << "id " << row.id << ": " << row.question;
  }
}

TEST_F(QuestionBank, EveryRowHasALevelFromOneToThree) {
  for (const auto& row : rows()) {
    EXPECT_FALSE(row.level_null) << "id " << row.id;
    EXPECT_GE(row.level, 1) << "id " << row.id;
    EXPECT_LE(row.level, 3) << "id " << row.id;
  }
}

TEST_F(QuestionBank, IdsAndQuestionsAreUnique) {
  std::map<long long, int> ids;
  std::map<std::string, long long> questions;
  for (const auto& row : rows()) {
    EXPECT_EQ(++ids[row.id], 1) << "id " << row.id << " appears twice";
    const auto [it, inserted] = questions.emplace(trimmed(row.question), row.id);
    EXPECT_TRUE(inserted) << "ids " << it->second << " and " << row.id
                          << " ask the same: " << row.question;
  }
}

// Enough per level that a regular player rarely meets a question again soon.
TEST_F(QuestionBank, EachLevelHoldsEnoughQuestions) {
  const struct {
    long long level;
    long long at_least;
  } cases[] = {{1, 250}, {2, 200}, {3, 150}};
  for (const auto& c : cases) {
    const auto count = std::count_if(rows().begin(), rows().end(),
                                     [&](const Row& row) { return row.level == c.level; });
    EXPECT_GE(count, c.at_least) << "level " << c.level;
  }
}

TEST(FakeNames, IsAnArrayOfDistinctPlayerLikeNicknames) {
  const std::string path = std::string(CHIDON_ASSETS_DIR) + "/fakenames.json";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot open " << path;
  const auto names = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(names.is_discarded()) << path << " is not valid JSON";
  ASSERT_TRUE(names.is_array());
  EXPECT_FALSE(names.empty());
  const std::regex nickname("[a-z0-9]{1,11}");
  std::set<std::string> seen;
  for (const auto& name : names) {
    ASSERT_TRUE(name.is_string()) << name.dump();
    const auto text = name.get<std::string>();
    EXPECT_TRUE(std::regex_match(text, nickname)) << text;
    EXPECT_TRUE(seen.insert(text).second) << text << " appears twice";
  }
}

}  // namespace
