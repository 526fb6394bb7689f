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

std::string column_text(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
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
      const std::string text = column_text(stmt, col);
      if (text.empty()) return std::nullopt;
      if (text == "1" || text == "2" || text == "3") return text[0] - '0';
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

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
  check_readable(db);
  const int rc = sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    fail(db, reason);
  }
  try {
    read_rows(db.string());
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

QuestionBank::~QuestionBank() {
  sqlite3_close(db_);
}

void QuestionBank::read_rows(const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT * FROM quests", -1, &raw, nullptr) != SQLITE_OK) {
    fail(name, std::string("cannot read table quests: ") + sqlite3_errmsg(db_));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);

  const int columns = sqlite3_column_count(raw);
  std::map<std::string, int> index;
  for (int c = 0; c < columns; ++c) index[sqlite3_column_name(raw, c)] = c;
  for (const char* known : kKnownColumns) {
    if (!index.contains(known)) fail(name, std::string("table quests has no column ") + known);
  }

  std::vector<int64_t>* lists[] = {&levels_.a1, &levels_.a2, &levels_.a3};
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const std::optional<int> valued = read_valued(raw, index["valued"]);
    if (!valued) continue;
    const int id_col = index["id"];
    if (*valued == 0 || sqlite3_column_type(raw, id_col) != SQLITE_INTEGER ||
        questions_.contains(sqlite3_column_int64(raw, id_col))) {
      ++skipped_;
      continue;
    }
    QuestionRecord record;
    record.id = sqlite3_column_int64(raw, id_col);
    record.question = column_text(raw, index["question"]);
    record.option1 = column_text(raw, index["option1"]);
    record.option2 = column_text(raw, index["option2"]);
    record.option3 = column_text(raw, index["option3"]);
    record.rightoption = column_text(raw, index["rightoption"]);
    record.valued = *valued;
    for (const auto& [column, c] : index) {
      if (std::find(std::begin(kKnownColumns), std::end(kKnownColumns), column) ==
          std::end(kKnownColumns)) {
        record.other_columns[column] = column_text(raw, c);
      }
    }
    lists[*valued - 1]->push_back(record.id);
    questions_.emplace(record.id, std::move(record));
  }
  if (rc != SQLITE_DONE)
    fail(name, std::string("cannot read table quests: ") + sqlite3_errmsg(db_));

  if (skipped_ > 0) {
    std::cerr << name << ": skipped " << skipped_
              << " rows of quests whose valued is not 1, 2 or 3 or whose id is not a unique "
                 "integer\n";
  }
  for (int level = 1; level <= 3; ++level) {
    const size_t have = levels_.level(level).size();
    if (have < kNeededPerLevel[level - 1]) {
      fail(name, "level " + std::to_string(level) + " holds " + std::to_string(have) +
                     " questions; a match needs " + std::to_string(kNeededPerLevel[level - 1]));
    }
  }
}

std::vector<std::string> load_fake_names(const std::filesystem::path& file) {
  const nlohmann::json names = nlohmann::json::parse(read_whole(file), nullptr, false);
  if (names.is_discarded()) fail(file, "not valid JSON");
  if (!names.is_array()) fail(file, "not a JSON array of names");
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    if (!name.is_string()) fail(file, "not a JSON array of names: an entry is not a text");
    out.push_back(name.get<std::string>());
  }
  return out;
}

}  // namespace chidon::bank
