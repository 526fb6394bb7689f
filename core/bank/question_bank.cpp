// Reads sqlite.db and fakenames.json; every failure becomes one BankError line that
// names the file, so start-up can print it and stop.
#include "core/bank/question_bank.h"

#include <fcntl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

namespace chidon::bank {
namespace {

const char* const kKnownColumns[] = {"id",      "question",    "option1", "option2",
                                     "option3", "rightoption", "valued"};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
  throw BankError(file.string() + ": " + reason);
}

// Fails with the OS's reason when the file cannot be opened for reading at all,
// which SQLite would otherwise report only as "unable to open database file".
void check_readable(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) fail(file, std::strerror(errno));
  char byte;
  const bool readable = ::read(fd, &byte, 1) >= 0;
  const int error = errno;
  ::close(fd);
  if (!readable) fail(file, std::strerror(error));
}

std::string read_whole(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) fail(file, std::strerror(errno));
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail(file, std::strerror(error));
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string_view column_view(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(stmt, col))};
}

// Made in one piece, so that its capacity is its length: assigning into an empty string may
// round the capacity up to twice the short-string buffer.
std::string column_text(sqlite3_stmt* stmt, int col) {
  return std::string(column_view(stmt, col));
}

// The level of a row: nullopt for a null or empty `valued` (skipped silently),
// 0 for a value that names no level.
std::optional<int> read_valued(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(stmt, col);
      return v >= 1 && v <= 3 ? static_cast<int>(v) : 0;
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt, col);
      return v == 1.0 || v == 2.0 || v == 3.0 ? static_cast<int>(v) : 0;
    }
    case SQLITE_TEXT: {
      const std::string_view text = column_view(stmt, col);
      if (text.empty()) return std::nullopt;
      if (text == "1" || text == "2" || text == "3") return text[0] - '0';
      return 0;
    }
    default:
      return 0;
  }
}

// Where the known columns sit in a row of `SELECT *`, found once per read, not once per row.
struct ColumnPlaces {
  int id = -1, question = -1, option1 = -1, option2 = -1, option3 = -1, rightoption = -1,
      valued = -1;
  std::vector<int> other;

  int* known(std::string_view name) {
    int* const places[] = {&id, &question, &option1, &option2, &option3, &rightoption, &valued};
    for (size_t k = 0; k < std::size(kKnownColumns); ++k)
      if (name == kKnownColumns[k]) return places[k];
    return nullptr;
  }
};

}  // namespace

void OtherValues::append(std::string_view value) {
  // The length in 7-bit groups, low group first, the high bit set on all but the last.
  char length[10];
  size_t used = 0;
  for (size_t n = value.size();; n >>= 7) {
    const unsigned char group = n & 0x7f;
    length[used++] = static_cast<char>(n < 0x80 ? group : group | 0x80);
    if (n < 0x80) break;
  }
  // Made at its final size, so that the capacity is no more than the values need.
  std::string packed(packed_.size() + used + value.size(), '\0');
  std::memcpy(packed.data(), packed_.data(), packed_.size());
  std::memcpy(packed.data() + packed_.size(), length, used);
  if (!value.empty())
    std::memcpy(packed.data() + packed_.size() + used, value.data(), value.size());
  packed_ = std::move(packed);
}

std::string_view OtherValues::at(std::size_t i) const {
  size_t pos = 0;
  for (;;) {
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
      if (pos >= packed_.size()) throw std::out_of_range("no other value " + std::to_string(i));
      const unsigned char group = static_cast<unsigned char>(packed_[pos++]);
      n |= size_t(group & 0x7f) << shift;
      if ((group & 0x80) == 0) break;
    }
    if (i == 0) return std::string_view(packed_).substr(pos, n);
    --i;
    pos += n;
  }
}

QuestionTable::const_iterator QuestionTable::find(int64_t id) const {
  const auto it =
      std::lower_bound(rows_.begin(), rows_.end(), id,
                       [](const value_type& row, int64_t key) { return row.first < key; });
  return it != rows_.end() && it->first == id ? it : rows_.end();
}

const QuestionRecord& QuestionTable::at(int64_t id) const {
  const auto it = find(id);
  if (it == end()) throw std::out_of_range("no question " + std::to_string(id));
  return it->second;
}

std::string_view QuestionTable::other_value(const QuestionRecord& q,
                                            std::string_view column) const {
  const auto it = std::find(other_columns_.begin(), other_columns_.end(), column);
  if (it == other_columns_.end()) throw std::out_of_range("no column " + std::string(column));
  return q.other_values.at(static_cast<size_t>(it - other_columns_.begin()));
}

void QuestionTable::clear() {
  rows_.clear();
  other_columns_.clear();
  max_id_ = 0;
  in_order_ = true;
  seen_ = {};
}

QuestionRecord* QuestionTable::add(int64_t id) {
  // An id above every one so far is new, but the set must still learn it once it exists.
  if (rows_.empty() || id > max_id_) {
    max_id_ = id;
    if (!in_order_) seen_.insert(id);
  } else if (in_order_) {
    if (contains(id)) return nullptr;
    in_order_ = false;
    for (const auto& row : rows_) seen_.insert(row.first);
    seen_.insert(id);
  } else if (!seen_.insert(id).second) {
    return nullptr;
  }
  QuestionRecord& q =
      rows_.emplace_back(std::piecewise_construct, std::forward_as_tuple(id), std::tuple<>())
          .second;
  q.id = id;
  return &q;
}

void QuestionTable::finish() {
  if (!in_order_) {
    std::sort(rows_.begin(), rows_.end(),
              [](const value_type& a, const value_type& b) { return a.first < b.first; });
    in_order_ = true;
    seen_ = {};
  }
}

const std::vector<int64_t>& LevelLists::level(int valued) const {
  switch (valued) {
    case 1:
      return a1;
    case 2:
      return a2;
    case 3:
      return a3;
    default:
      throw std::out_of_range("no level " + std::to_string(valued));
  }
}

QuestionBank::QuestionBank(const std::filesystem::path& db) {
  open_and_read(db);
}

QuestionBank::QuestionBank(const std::filesystem::path& db, QuestionTable& questions,
                           LevelLists& levels)
    : questions_(&questions), levels_(&levels) {
  open_and_read(db);
}

QuestionBank::~QuestionBank() {
  sqlite3_close(db_);
}

void QuestionBank::open_and_read(const std::filesystem::path& db) {
  questions_->clear();
  *levels_ = {};
  // The connection is only ever used by the thread that builds the bank: no locking needed.
  const int rc =
      sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) fail(db, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    read_rows(db.string());
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    questions_->clear();
    *levels_ = {};
    // Where the file itself can't be read, SQLite's message ("unable to open database file",
    // "disk I/O error") hides the reason: the OS's is the one to give. Asked only after a
    // failure, so that a good start pays no second open of the file.
    check_readable(db);
    throw;
  }
}

void QuestionBank::read_rows(const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT * FROM quests", -1, &raw, nullptr) != SQLITE_OK) {
    fail(name, std::string("cannot read table quests: ") + sqlite3_errmsg(db_));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);

  ColumnPlaces at;
  QuestionTable& table = *questions_;
  const int columns = sqlite3_column_count(raw);
  for (int c = 0; c < columns; ++c) {
    const char* column = sqlite3_column_name(raw, c);
    if (int* place = at.known(column)) {
      *place = c;
    } else {
      at.other.push_back(c);
      table.other_columns_.emplace_back(column);
    }
  }
  for (const char* known : kKnownColumns) {
    if (*at.known(known) < 0) fail(name, std::string("table quests has no column ") + known);
  }

  std::vector<int64_t>* lists[] = {&levels_->a1, &levels_->a2, &levels_->a3};
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const std::optional<int> valued = read_valued(raw, at.valued);
    if (!valued) continue;
    QuestionRecord* record = nullptr;
    if (*valued == 0 || sqlite3_column_type(raw, at.id) != SQLITE_INTEGER ||
        (record = table.add(sqlite3_column_int64(raw, at.id))) == nullptr) {
      ++skipped_;
      continue;
    }
    record->question = column_text(raw, at.question);
    record->option1 = column_text(raw, at.option1);
    record->option2 = column_text(raw, at.option2);
    record->option3 = column_text(raw, at.option3);
    record->rightoption = column_text(raw, at.rightoption);
    record->valued = *valued;
    for (const int c : at.other) record->other_values.append(column_view(raw, c));
    lists[*valued - 1]->push_back(record->id);
  }
  if (rc != SQLITE_DONE)
    fail(name, std::string("cannot read table quests: ") + sqlite3_errmsg(db_));
  table.finish();

  if (skipped_ > 0) {
    std::cerr << name << ": skipped " << skipped_
              << " rows of quests whose valued is not 1, 2 or 3 or whose id is not a unique "
                 "integer\n";
  }
  for (int level = 1; level <= 3; ++level) {
    const size_t have = levels_->level(level).size();
    if (have < kNeededPerLevel[level - 1]) {
      fail(name, "level " + std::to_string(level) + " holds " + std::to_string(have) +
                     " questions; a match needs " + std::to_string(kNeededPerLevel[level - 1]));
    }
  }
}

namespace {

// Takes the names straight from the parser, as the list is never wanted as a JSON value. Goes on
// to the end after a wrong value, so that a file that is not JSON at all is reported as such.
class NameList : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> names;
  const char* problem = nullptr;
  bool invalid = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1) names.push_back(std::move(text));
    return depth_ == 1 || value();
  }
  bool start_object(std::size_t) override { return open(false); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    invalid = true;
    return false;
  }

 private:
  // Anything but a text as an entry, or as the whole file.
  bool value() {
    if (problem == nullptr && depth_ == 0) problem = "not a JSON array of names";
    if (problem == nullptr && depth_ == 1)
      problem = "not a JSON array of names: an entry is not a text";
    return true;
  }
  bool open(bool array) {
    if (!(array && depth_ == 0)) value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
};

}  // namespace

std::vector<std::string> load_fake_names(const std::filesystem::path& file) {
  NameList list;
  nlohmann::json::sax_parse(read_whole(file), &list);
  if (list.invalid) fail(file, "not valid JSON");
  if (list.problem != nullptr) fail(file, list.problem);
  return std::move(list.names);
}

}  // namespace chidon::bank
