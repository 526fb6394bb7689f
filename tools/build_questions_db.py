#!/usr/bin/python3
# Builds assets/sqlite.db (table quests) from the reviewable sources in tools/questions/*.txt
# and checks assets/fakenames.json; run it after editing either, then commit the results.
"""Question bank builder.

Source lines are `level|question|right answer|wrong 1|wrong 2|wrong 3`; `#` starts a comment
line and blank lines are ignored. Ids follow sorted file name, then line order, so adding or
removing a line shifts every later id: the Match servers must run on a database built from the
same sources as the game's.
"""

import argparse
import json
import os
import re
import sqlite3
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "tools" / "questions"
DB_PATH = ROOT / "assets" / "sqlite.db"
NAMES_PATH = ROOT / "assets" / "fakenames.json"

FIELDS = 6
LEVELS = (1, 2, 3)
# A game draws 5, 3 and 2 distinct questions from levels 1, 2 and 3.
MIN_PER_LEVEL = {1: 5, 2: 3, 3: 2}
# Beyond these a line no longer fits a phone screen in the game's fonts.
MAX_QUESTION_CHARS = 90
MAX_OPTION_CHARS = 26
NICKNAME = re.compile(r"[a-z0-9]{1,11}")
PAGE_SIZE = 4096

SCHEMA = """
CREATE TABLE quests (
  id INTEGER PRIMARY KEY,
  question TEXT NOT NULL,
  option1 TEXT NOT NULL,
  option2 TEXT NOT NULL,
  option3 TEXT NOT NULL,
  rightoption TEXT NOT NULL,
  valued INTEGER NOT NULL,
  subject TEXT NOT NULL
)
"""


class SourceError(Exception):
    pass


def normalize(text):
    """The form under which two texts count as the same option or question."""
    return " ".join(text.split()).casefold()


def parse_line(where, line):
    fields = [f.strip() for f in line.split("|")]
    if len(fields) != FIELDS:
        raise SourceError(f"{where}: expected {FIELDS} fields separated by '|', found {len(fields)}")
    level_text, question, right, *wrong = fields
    if level_text not in {str(level) for level in LEVELS}:
        raise SourceError(f"{where}: level must be 1, 2 or 3, found '{level_text}'")
    for name, value in zip(("question", "right answer", "wrong 1", "wrong 2", "wrong 3"),
                           fields[1:]):
        if not value:
            raise SourceError(f"{where}: {name} is empty")
    options = [right] + wrong
    if len({normalize(o) for o in options}) != len(options):
        raise SourceError(f"{where}: the four options are not distinct: {' / '.join(options)}")
    warnings = []
    if len(question) > MAX_QUESTION_CHARS:
        warnings.append(f"{where}: question has {len(question)} characters "
                        f"(more than {MAX_QUESTION_CHARS})")
    for option in options:
        if len(option) > MAX_OPTION_CHARS:
            warnings.append(f"{where}: option '{option}' has {len(option)} characters "
                            f"(more than {MAX_OPTION_CHARS})")
    return (question, wrong[0], wrong[1], wrong[2], right, int(level_text)), warnings


def read_sources(folder):
    """Returns the rows in id order and the warnings; raises SourceError listing every bad record."""
    files = sorted(folder.glob("*.txt"), key=lambda p: p.name)
    if not files:
        raise SourceError(f"{folder}: no *.txt question files")
    rows, warnings, errors, seen = [], [], [], {}
    for path in files:
        subject = path.stem
        try:
            text = path.read_text(encoding="utf-8")
        except UnicodeDecodeError as error:
            raise SourceError(f"{path}: not valid UTF-8 ({error})") from None
        if text.startswith("\ufeff"):
            text = text[1:]
        for number, line in enumerate(text.splitlines(), start=1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{path.relative_to(ROOT) if path.is_relative_to(ROOT) else path}:{number}"
            try:
                row, row_warnings = parse_line(where, line)
            except SourceError as error:
                errors.append(str(error))
                continue
            key = normalize(row[0])
            if key in seen:
                errors.append(f"{where}: question already given at {seen[key]}")
                continue
            seen[key] = where
            rows.append(row + (subject,))
            warnings.extend(row_warnings)
    if errors:
        raise SourceError("\n".join(errors))
    counts = {level: sum(1 for r in rows if r[5] == level) for level in LEVELS}
    for level, needed in MIN_PER_LEVEL.items():
        if counts[level] < needed:
            raise SourceError(f"{folder}: level {level} has {counts[level]} questions, "
                              f"a game needs at least {needed}")
    return rows, warnings


def check_names(path):
    try:
        names = json.loads(path.read_bytes().decode("utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as error:
        raise SourceError(f"{path}: cannot read as JSON ({error})") from None
    if not isinstance(names, list) or not names:
        raise SourceError(f"{path}: must be a non-empty JSON array")
    seen = set()
    for index, name in enumerate(names):
        if not isinstance(name, str) or not NICKNAME.fullmatch(name):
            raise SourceError(f"{path}: entry {index} ({name!r}) is not 1 to 11 lower-case "
                              "letters or digits")
        if name in seen:
            raise SourceError(f"{path}: entry {index} ({name!r}) appears twice")
        seen.add(name)
    return names


def write_db(rows, target):
    """Writes the database through a temporary file so that a failed run leaves the old one."""
    target.parent.mkdir(parents=True, exist_ok=True)
    handle, temp_name = tempfile.mkstemp(prefix=".sqlite-", suffix=".db", dir=target.parent)
    os.close(handle)
    try:
        connection = sqlite3.connect(temp_name, isolation_level=None)
        try:
            # Same library, same statements, same page size: the same bytes on every run.
            connection.execute(f"PRAGMA page_size = {PAGE_SIZE}")
            connection.execute("PRAGMA journal_mode = DELETE")
            connection.execute("BEGIN")
            connection.execute(SCHEMA)
            connection.executemany(
                "INSERT INTO quests (id, question, option1, option2, option3, rightoption,"
                " valued, subject) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                [(index,) + row for index, row in enumerate(rows, start=1)])
            connection.execute("COMMIT")
            connection.execute("VACUUM")
        finally:
            connection.close()
        os.chmod(temp_name, 0o644)
        os.replace(temp_name, target)
    except BaseException:
        if os.path.exists(temp_name):
            os.unlink(temp_name)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description="Build the question database.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true", help="validate only, write nothing")
    mode.add_argument("--verify", action="store_true",
                      help="fail unless the database on disk is what the sources build")
    parser.add_argument("--sources", type=Path, default=SOURCES, help="folder of *.txt sources")
    parser.add_argument("--names", type=Path, default=NAMES_PATH, help="nickname list (JSON)")
    parser.add_argument("--output", type=Path, default=DB_PATH, help="database to write")
    args = parser.parse_args(argv[1:])
    failures = []
    try:
        rows, warnings = read_sources(args.sources)
    except SourceError as error:
        failures.append(error)
    try:
        names = check_names(args.names)
    except SourceError as error:
        failures.append(error)
    if failures:
        for message in "\n".join(map(str, failures)).splitlines():
            print(f"error: {message}", file=sys.stderr)
        return 1
    for warning in warnings:
        print(f"warning: {warning}", file=sys.stderr)
    if args.verify:
        with tempfile.TemporaryDirectory() as folder:
            fresh = Path(folder) / "sqlite.db"
            write_db(rows, fresh)
            if not args.output.is_file() or fresh.read_bytes() != args.output.read_bytes():
                print(f"error: {args.output} is not what the sources build; run "
                      f"{Path(__file__).name} and commit the result", file=sys.stderr)
                return 1
    elif not args.check:
        write_db(rows, args.output)
    summary = ", ".join(f"level {level}: {sum(1 for r in rows if r[5] == level)}"
                        for level in LEVELS)
    print(f"{len(rows)} questions ({summary}); {len(names)} nicknames"
          + ("" if args.check else f"; {'checked' if args.verify else 'wrote'} {args.output}"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
