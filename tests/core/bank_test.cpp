// Tests of the question bank reader on small databases and name lists made in a temp dir.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/bank/question_bank.h"

namespace chidon::bank {
namespace {

namespace fs = std::filesystem;

class BankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("bank_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `sql` on a new database file and returns its path.
  fs::path make_db(const std::string& sql) {
    const fs::path path = dir_ / "sqlite.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
  }

  fs::path write_file(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
};

const char* const kTable =
    "CREATE TABLE quests (id INTEGER, question TEXT, option1 TEXT, option2 TEXT, option3 TEXT, "
    "rightoption TEXT, valued INTEGER, source TEXT);";

// Enough rows for a draw: ids 1-5 at level 1, 6-8 at level 2, 9-10 at level 3.
std::string enough_rows() {
  std::string sql;
  for (int id = 1; id <= 10; ++id) {
    const int level = id <= 5 ? 1 : id <= 8 ? 2 : 3;
    sql += "INSERT INTO quests VALUES (" + std::to_string(id) + ", 'q" + std::to_string(id) +
           "', 'w1', 'w2', 'w3', 'r', " + std::to_string(level) + ", 'book');";
  }
  return sql;
}

// The same rows in a table with a column before the known ones and two after them.
std::string enough_rows_of(const std::string& before, const std::string& after1,
                           const std::string& after2) {
  std::string sql;
  for (int id = 1; id <= 10; ++id) {
    const int level = id <= 5 ? 1 : id <= 8 ? 2 : 3;
    sql += "INSERT INTO quests VALUES (" + before + ", " + std::to_string(id) + ", 'q" +
           std::to_string(id) + "', 'w1', 'w2', 'w3', 'r', " + std::to_string(level) + ", " +
           after1 + ", " + after2 + ");";
  }
  return sql;
}

TEST_F(BankTest, KeepsEveryColumnAndTheDatabaseOrderOfEachLevel) {
  const fs::path db = make_db(
      std::string(kTable) +
      "INSERT INTO quests VALUES (42, 'מה?', 'א', 'ב', 'ג', 'ד', 2, 'atlas');" + enough_rows() +
      "INSERT INTO quests VALUES (7000, 'late', 'a', 'b', 'c', 'd', '1', NULL);");
  QuestionBank bank(db);

  const QuestionRecord& q = bank.questions().at(42);
  EXPECT_EQ(q.question, "מה?");
  EXPECT_EQ(q.option1, "א");
  EXPECT_EQ(q.option2, "ב");
  EXPECT_EQ(q.option3, "ג");
  EXPECT_EQ(q.rightoption, "ד");
  EXPECT_EQ(q.valued, 2);
  EXPECT_EQ(bank.questions().other_value(q, "source"), "atlas");
  EXPECT_EQ(bank.questions().other_value(bank.questions().at(7000), "source"), "");

  EXPECT_EQ(bank.questions_lvls_ids().a1, (std::vector<int64_t>{1, 2, 3, 4, 5, 7000}));
  EXPECT_EQ(bank.questions_lvls_ids().a2, (std::vector<int64_t>{42, 6, 7, 8}));
  EXPECT_EQ(bank.questions_lvls_ids().a3, (std::vector<int64_t>{9, 10}));
  EXPECT_EQ(bank.questions().size(), 12u);
  EXPECT_EQ(bank.skipped_rows(), 0);
}

TEST_F(BankTest, OtherColumnsKeepTheirTextsWhateverTheirLengthOrType) {
  const std::string long_text(300, 'x');
  const fs::path db = make_db(
      "CREATE TABLE quests (note TEXT, id INTEGER, question TEXT, option1 TEXT, option2 TEXT, "
      "option3 TEXT, rightoption TEXT, valued INTEGER, weight REAL, source TEXT);" +
      enough_rows_of("NULL", "1.5", "'" + long_text + "'") +
      "INSERT INTO quests VALUES ('', 11, 'q', 'a', 'b', 'c', 'd', 1, 2, 'תנ\"ך');");
  QuestionBank bank(db);
  const QuestionTable& t = bank.questions();
  EXPECT_EQ(t.other_columns(), (std::vector<std::string>{"note", "weight", "source"}));
  EXPECT_EQ(t.other_value(t.at(3), "note"), "");
  EXPECT_EQ(t.other_value(t.at(3), "weight"), "1.5");
  EXPECT_EQ(t.other_value(t.at(3), "source"), long_text);
  EXPECT_EQ(t.other_value(t.at(11), "weight"), "2.0");
  EXPECT_EQ(t.other_value(t.at(11), "source"), "תנ\"ך");
  EXPECT_THROW(t.other_value(t.at(11), "question"), std::out_of_range);
  EXPECT_THROW(t.at(12), std::out_of_range);
  EXPECT_EQ(t.find(12), t.end());
}

TEST_F(BankTest, RowsOutOfIdOrderAreFoundByIdAndListedInDatabaseOrder) {
  // Without a key the table returns its rows as inserted; the third row breaks the id order.
  const fs::path db =
      make_db(std::string(kTable) +
              "INSERT INTO quests VALUES (30, 'q30', 'a', 'b', 'c', 'd', 1, '');"
              "INSERT INTO quests VALUES (40, 'q40', 'a', 'b', 'c', 'd', 1, '');"
              "INSERT INTO quests VALUES (20, 'q20', 'a', 'b', 'c', 'd', 1, '');"
              "INSERT INTO quests VALUES (40, 'again', 'a', 'b', 'c', 'd', 2, '');"
              "INSERT INTO quests VALUES (50, 'q50', 'a', 'b', 'c', 'd', 1, '');"
              "INSERT INTO quests VALUES (20, 'again', 'a', 'b', 'c', 'd', 3, '');"
              "INSERT INTO quests VALUES (50, 'again', 'a', 'b', 'c', 'd', 3, '');" +
              enough_rows());
  ::testing::internal::CaptureStderr();
  QuestionBank bank(db);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bank.skipped_rows(), 3);
  EXPECT_EQ(bank.questions_lvls_ids().a1, (std::vector<int64_t>{30, 40, 20, 50, 1, 2, 3, 4, 5}));
  EXPECT_EQ(bank.questions_lvls_ids().a2, (std::vector<int64_t>{6, 7, 8}));
  std::vector<int64_t> ids;
  for (const auto& [id, q] : bank.questions()) {
    ids.push_back(id);
    EXPECT_EQ(q.id, id);
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50}));
  EXPECT_EQ(bank.questions().at(40).question, "q40");
  EXPECT_EQ(bank.questions().at(20).question, "q20");
  EXPECT_EQ(bank.questions().at(50).question, "q50");
}

TEST_F(BankTest, LoadsIntoTheCallersTablesAndLeavesThemEmptyWhenItFails) {
  QuestionTable questions;
  LevelLists levels;
  {
    QuestionBank bank(make_db(std::string(kTable) + enough_rows()), questions, levels);
    EXPECT_EQ(&bank.questions(), &questions);
    EXPECT_EQ(questions.size(), 10u);
    EXPECT_EQ(levels.a3, (std::vector<int64_t>{9, 10}));
  }
  // The tables outlive the bank that filled them.
  EXPECT_EQ(questions.at(9).question, "q9");
  fs::remove(dir_ / "sqlite.db");
  EXPECT_THROW(QuestionBank(make_db(std::string(kTable) + enough_rows() +
                                    "DELETE FROM quests WHERE id = 10;"),
                            questions, levels),
               BankError);
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(levels.a1.empty() && levels.a2.empty() && levels.a3.empty());
}

TEST_F(BankTest, RowsWithoutALevelAreLeftOutSilently) {
  const fs::path db = make_db(std::string(kTable) + enough_rows() +
                              "INSERT INTO quests VALUES (50, 'a', 'b', 'c', 'd', 'e', NULL, '');"
                              "INSERT INTO quests VALUES (51, 'a', 'b', 'c', 'd', 'e', '', '');");
  ::testing::internal::CaptureStderr();
  QuestionBank bank(db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(bank.questions().contains(50));
  EXPECT_FALSE(bank.questions().contains(51));
  EXPECT_EQ(bank.questions().size(), 10u);
}

TEST_F(BankTest, RowsOfNoKnownLevelAreCountedInOneWarning) {
  const fs::path db =
      make_db(std::string(kTable) + enough_rows() +
              "INSERT INTO quests VALUES (60, 'a', 'b', 'c', 'd', 'e', 4, '');"
              "INSERT INTO quests VALUES (61, 'a', 'b', 'c', 'd', 'e', 'hard', '');"
              "INSERT INTO quests VALUES (62, 'a', 'b', 'c', 'd', 'e', 0, '');"
              "INSERT INTO quests VALUES (1, 'duplicate', 'b', 'c', 'd', 'e', 2, '');");
  ::testing::internal::CaptureStderr();
  QuestionBank bank(db);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bank.skipped_rows(), 4);
  EXPECT_NE(warning.find("skipped 4 rows"), std::string::npos) << warning;
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_EQ(bank.questions().at(1).question, "q1");
  EXPECT_FALSE(bank.questions().contains(60));
}

struct BadDatabase {
  const char* name;
  std::string sql;  // empty: the file is not written at all
  const char* reason;
};

class BadDatabaseTest : public BankTest, public ::testing::WithParamInterface<BadDatabase> {};

TEST_P(BadDatabaseTest, FailsWithOneLineNamingTheFile) {
  const BadDatabase& c = GetParam();
  const fs::path db = c.sql.empty() ? dir_ / "sqlite.db" : make_db(c.sql);
  try {
    QuestionBank bank(db);
    FAIL() << "loaded";
  } catch (const BankError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(db.string() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bank, BadDatabaseTest,
    ::testing::Values(
        BadDatabase{"missing", "", "No such file or directory"},
        BadDatabase{"no_quests", "CREATE TABLE other (id INTEGER);", "no such table: quests"},
        BadDatabase{"no_rightoption",
                    "CREATE TABLE quests (id INTEGER, question TEXT, option1 TEXT, option2 TEXT, "
                    "option3 TEXT, valued INTEGER);",
                    "no column rightoption"},
        BadDatabase{"too_few_at_level_3",
                    std::string(kTable) + enough_rows() + "DELETE FROM quests WHERE id = 10;",
                    "level 3 holds 1 questions"},
        BadDatabase{
            "too_few_at_level_1",
            std::string(kTable) + enough_rows() + "UPDATE quests SET valued = 7 WHERE id = 1;",
            "level 1 holds 4 questions"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BankTest, AFileThatIsNotADatabaseFails) {
  const fs::path db = write_file("sqlite.db", std::string(4096, 'x'));
  EXPECT_THROW(QuestionBank{db}, BankError);
}

TEST_F(BankTest, FakeNamesKeepTheFileOrder) {
  const fs::path file = write_file("fakenames.json", R"(["zohar", "אבי", "dana1", "zohar"])");
  EXPECT_EQ(load_fake_names(file), (std::vector<std::string>{"zohar", "אבי", "dana1", "zohar"}));
}

TEST_F(BankTest, BadFakeNamesFailWithTheFileAndTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"[\"a\", 3]", "not a text"},
      {"[\"a\", [\"b\"]]", "not a text"},
      {"[{\"name\": \"a\"}]", "not a text"},
      {"{\"names\": []}", "not a JSON array"},
      {"\"a\"", "not a JSON array"},
      {"[\"a\"", "not valid JSON"},
      // A file that is not JSON at all says so, whatever came before the fault.
      {"[3, \"a\"", "not valid JSON"},
      {"[\"a\"] x", "not valid JSON"},
  };
  for (const auto& [text, reason] : cases) {
    const fs::path file = write_file("fakenames.json", text);
    try {
      load_fake_names(file);
      ADD_FAILURE() << text;
    } catch (const BankError& e) {
      EXPECT_NE(std::string(e.what()).find(file.string() + ": "), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  try {
    load_fake_names(dir_ / "absent.json");
    ADD_FAILURE();
  } catch (const BankError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
}

}  // namespace
}  // namespace chidon::bank
