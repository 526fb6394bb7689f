// The question bank (sqlite.db, table quests) and the simulated opponents' names
// (fakenames.json), read whole once; shared by the game and chidon-server.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace chidon::bank {

// A failure to load: the message is one line naming the file and the reason.
class BankError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One usable row of `quests`; columns beyond the known ones are kept as text.
struct QuestionRecord {
  int64_t id = 0;
  std::string question;
  std::string option1;
  std::string option2;
  std::string option3;
  std::string rightoption;
  int valued = 0;
  std::map<std::string, std::string> other_columns;
};

// The ids of each level, in the order the database returned the rows.
struct LevelLists {
  std::vector<int64_t> a1;
  std::vector<int64_t> a2;
  std::vector<int64_t> a3;

  // Level 1, 2 or 3; throws std::out_of_range for any other.
  const std::vector<int64_t>& level(int valued) const;
};

// How many distinct ids each level must hold for one draw of ten questions.
inline constexpr size_t kNeededPerLevel[3] = {5, 3, 2};

// Owns the open database for the whole run, as the bank is read-only and never reloaded.
class QuestionBank {
 public:
  // Opens `db` read-only and reads every row of `quests`; throws BankError.
  explicit QuestionBank(const std::filesystem::path& db);
  ~QuestionBank();
  QuestionBank(const QuestionBank&) = delete;
  QuestionBank& operator=(const QuestionBank&) = delete;

  const std::map<int64_t, QuestionRecord>& questions() const { return questions_; }
  const LevelLists& questions_lvls_ids() const { return levels_; }
  // Rows left out because their level was not 1, 2 or 3 or their id was unusable.
  int skipped_rows() const { return skipped_; }

 private:
  void read_rows(const std::string& name);

  sqlite3* db_ = nullptr;
  std::map<int64_t, QuestionRecord> questions_;
  LevelLists levels_;
  int skipped_ = 0;
};

// Reads `fakenames.json`: a JSON array of texts, returned in file order; throws BankError.
std::vector<std::string> load_fake_names(const std::filesystem::path& file);

}  // namespace chidon::bank
