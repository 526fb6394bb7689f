// The question bank (sqlite.db, table quests) and the simulated opponents' names
// (fakenames.json), read whole once; shared by the game and chidon-server.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace chidon::bank {

// A failure to load: the message is one line naming the file and the reason.
class BankError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of a row's columns beyond the known ones, packed into one string (each value its
// length, then its bytes), so that carrying them costs a row one allocation at most, and none
// for short values.
class OtherValues {
 public:
  void append(std::string_view value);
  // The i-th value, in the order of QuestionTable::other_columns(); throws std::out_of_range.
  std::string_view at(std::size_t i) const;

 private:
  std::string packed_;
};

// One usable row of `quests`.
struct QuestionRecord {
  int64_t id = 0;
  std::string question;
  std::string option1;
  std::string option2;
  std::string option3;
  std::string rightoption;
  int valued = 0;
  OtherValues other_values;
};

// `questions`: the usable rows by id, in id order; filled only by QuestionBank and never
// changed after. A deque, because it grows without moving the rows read so far and keeps no
// spare room worth trimming, where a vector would copy them as it grows and once more to shrink.
class QuestionTable {
 public:
  using value_type = std::pair<int64_t, QuestionRecord>;
  using const_iterator = std::deque<value_type>::const_iterator;

  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  const_iterator find(int64_t id) const;
  bool contains(int64_t id) const { return find(id) != end(); }
  // Throws std::out_of_range for an id the bank does not hold.
  const QuestionRecord& at(int64_t id) const;
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // The names of the columns beyond the known ones, in table order.
  const std::vector<std::string>& other_columns() const { return other_columns_; }
  // The text of one of those columns in `q`; throws std::out_of_range for another name.
  std::string_view other_value(const QuestionRecord& q, std::string_view column) const;

 private:
  friend class QuestionBank;
  void clear();
  // A new empty row under `id`, to be filled in place; null when the id is already held.
  QuestionRecord* add(int64_t id);
  void finish();

  std::deque<value_type> rows_;
  std::vector<std::string> other_columns_;
  // While the rows come in id order (the id is the table's key, so they normally do) a new id
  // is found without a set; the first row out of order starts one.
  bool in_order_ = true;
  int64_t max_id_ = 0;
  std::unordered_set<int64_t> seen_;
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
  // Opens `db` read-only and reads every row of `quests` into tables of its own; throws
  // BankError.
  explicit QuestionBank(const std::filesystem::path& db);
  // The same, straight into the caller's tables (the game's globals), which must outlive the
  // bank; they are emptied first and left empty when the load fails.
  QuestionBank(const std::filesystem::path& db, QuestionTable& questions, LevelLists& levels);
  ~QuestionBank();
  QuestionBank(const QuestionBank&) = delete;
  QuestionBank& operator=(const QuestionBank&) = delete;

  const QuestionTable& questions() const { return *questions_; }
  const LevelLists& questions_lvls_ids() const { return *levels_; }
  // Rows left out because their level was not 1, 2 or 3 or their id was unusable.
  int skipped_rows() const { return skipped_; }

 private:
  void open_and_read(const std::filesystem::path& db);
  void read_rows(const std::string& name);

  sqlite3* db_ = nullptr;
  QuestionTable own_questions_;
  LevelLists own_levels_;
  QuestionTable* questions_ = &own_questions_;
  LevelLists* levels_ = &own_levels_;
  int skipped_ = 0;
};

// Reads `fakenames.json`: a JSON array of texts, returned in file order; throws BankError.
std::vector<std::string> load_fake_names(const std::filesystem::path& file);

}  // namespace chidon::bank
