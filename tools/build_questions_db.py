#!/usr/bin/python3
# Builds assets/sqlite.db (table quests) from the reviewable sources in tools/questions/*.txt
# and checks assets/fakenames.json; run it after editing either, then commit the results.
"""Question bank builder.

Source lines are `id|level|question|right answer|wrong 1|wrong 2|wrong 3`; `#` starts a comment
line and blank lines are ignored. The id is written in the line and kept forever: the game and
the Match servers exchange questions by id, so a server running an older bank must never send
an id that means another question there. A question removed from the sources leaves its id in
tools/questions/retired.ids, and no source line may take it again.

New questions are written without an id (`level|question|...`); `--assign-ids` numbers them in
place, after the highest id ever given, and leaves every other line as it was.
"""

import argparse
import collections
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "tools" / "questions"
RETIRED_NAME = "retired.ids"
DB_PATH = ROOT / "assets" / "sqlite.db"
NAMES_PATH = ROOT / "assets" / "fakenames.json"
ASSETS = ROOT / "assets"

FIELDS = 7
LEVELS = (1, 2, 3)
# A game draws 5, 3 and 2 distinct questions from levels 1, 2 and 3.
MIN_PER_LEVEL = {1: 5, 2: 3, 3: 2}
# A question opening shared by more than this share of the bank makes games feel the same;
# below MIN_BANK_FOR_TEMPLATES questions a few openings always stand out, so it only warns.
MAX_TEMPLATE_SHARE = 0.03
MIN_BANK_FOR_TEMPLATES = 2000
TEMPLATE_WORDS = 2
TOP_TEMPLATES = 10
# Players learn to pick the longest option when the right one is longest too often.
MAX_LONGEST_RIGHT_SHARE = 0.30
NICKNAME = re.compile(r"[a-z0-9]{1,11}")
ID = re.compile(r"[1-9][0-9]*")
NUMBER = re.compile(r"[0-9]+([.,][0-9]+)?")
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

# Punctuation that does not tell two question openings apart ("מי כתב את" and "מי כתב?").
OPENING_PUNCTUATION = "?!.,:;\"'״׳()"


class SourceError(Exception):
    pass


Question = collections.namedtuple(
    "Question", "id question option1 option2 option3 rightoption level subject where")


def normalize(text):
    """The form under which two texts count as the same option or question."""
    return " ".join(text.split()).casefold()


def template_of(question):
    words = [w.strip(OPENING_PUNCTUATION) for w in question.split()]
    return [w for w in words if w][:TEMPLATE_WORDS]


def option_set(q):
    """The key under which two questions offer the same choice: the right answer and the set of
    wrong ones. Counts (3, 4, 5, 6) rightly come back in many questions, so a set of numbers only
    has no key."""
    options = [normalize(o) for o in (q.rightoption, q.option1, q.option2, q.option3)]
    if all(NUMBER.fullmatch(o) for o in options):
        return None
    return (options[0], tuple(sorted(options[1:])))


def parse_fields(where, fields):
    """Checks the six fields after the id; returns (level, question, right, wrong list)."""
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
    return int(level_text), question, right, wrong


def parse_line(where, line, subject):
    fields = [f.strip() for f in line.split("|")]
    if len(fields) == FIELDS - 1:
        raise SourceError(f"{where}: the line has no id (run with --assign-ids to number new "
                          "questions)")
    if len(fields) != FIELDS:
        raise SourceError(f"{where}: expected {FIELDS} fields separated by '|', found {len(fields)}")
    if not ID.fullmatch(fields[0]):
        raise SourceError(f"{where}: the id must be a positive whole number, found '{fields[0]}'")
    level, question, right, wrong = parse_fields(where, fields[1:])
    return Question(int(fields[0]), question, wrong[0], wrong[1], wrong[2], right, level, subject,
                    where)


def source_files(folder):
    files = sorted(folder.glob("*.txt"), key=lambda p: p.name)
    if not files:
        raise SourceError(f"{folder}: no *.txt question files")
    return files


def shown(path):
    return path.relative_to(ROOT) if path.is_relative_to(ROOT) else path


def read_raw(path):
    """The file's text as its bytes have it: line ends and a leading byte-order mark kept."""
    try:
        return path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as error:
        raise SourceError(f"{path}: not valid UTF-8 ({error})") from None


def read_text(path):
    text = read_raw(path)
    return text[1:] if text.startswith("\ufeff") else text


def is_record(line):
    return bool(line.strip()) and not line.lstrip().startswith("#")


def read_retired(folder):
    """The ids of removed questions: one a line, `#` comments and blank lines ignored."""
    path = folder / RETIRED_NAME
    if not path.exists():
        return set()
    retired, errors = set(), []
    for number, line in enumerate(read_text(path).splitlines(), start=1):
        if not is_record(line):
            continue
        if not ID.fullmatch(line.strip()):
            errors.append(f"{shown(path)}:{number}: not a positive whole number: '{line.strip()}'")
        else:
            retired.add(int(line.strip()))
    if errors:
        raise SourceError("\n".join(errors))
    return retired


def read_sources(folder):
    """Returns the questions in id order; raises SourceError listing every bad record."""
    retired = read_retired(folder)
    questions, errors, seen_text, seen_id, seen_options = [], [], {}, {}, {}
    for path in source_files(folder):
        subject = path.stem
        for number, line in enumerate(read_text(path).splitlines(), start=1):
            if not is_record(line):
                continue
            where = f"{shown(path)}:{number}"
            try:
                q = parse_line(where, line, subject)
            except SourceError as error:
                errors.append(str(error))
                continue
            if q.id in seen_id:
                errors.append(f"{where}: id {q.id} already given at {seen_id[q.id]}")
                continue
            if q.id in retired:
                errors.append(f"{where}: id {q.id} belongs to a removed question "
                              f"({RETIRED_NAME}); give the line no id and run --assign-ids")
                continue
            key = normalize(q.question)
            if key in seen_text:
                errors.append(f"{where}: question already given at {seen_text[key]}")
                continue
            options = option_set(q)
            if options in seen_options:
                errors.append(f"{where}: the same right answer and wrong options as "
                              f"{seen_options[options]}")
                continue
            seen_id[q.id], seen_text[key] = where, where
            if options:
                seen_options[options] = where
            questions.append(q)
    if errors:
        raise SourceError("\n".join(errors))
    counts = {level: sum(1 for q in questions if q.level == level) for level in LEVELS}
    for level, needed in MIN_PER_LEVEL.items():
        if counts[level] < needed:
            raise SourceError(f"{folder}: level {level} has {counts[level]} questions, "
                              f"a game needs at least {needed}")
    return sorted(questions, key=lambda q: q.id), retired


def database_ids(database):
    """The ids the database on disk holds; none when there is no bank there to read."""
    if not database.is_file():
        return set()
    try:
        connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        try:
            return {row[0] for row in connection.execute("SELECT id FROM quests")}
        finally:
            connection.close()
    except sqlite3.Error:
        return set()


def assign_ids(folder, database):
    """Numbers every line without an id, after the highest id in the sources, the retired list
    and the database on disk (a question removed without its tombstone still holds its id
    there); other lines keep their bytes. Returns how many lines were numbered."""
    files = source_files(folder)
    texts = {}
    highest = max(read_retired(folder) | database_ids(database), default=0)
    for path in files:
        texts[path] = read_raw(path)
        for line in texts[path].lstrip("\ufeff").splitlines():
            fields = line.split("|")
            if is_record(line) and len(fields) == FIELDS and ID.fullmatch(fields[0].strip()):
                highest = max(highest, int(fields[0].strip()))
    given = 0
    for path in files:
        lines = texts[path].splitlines(keepends=True)
        changed = False
        for index, line in enumerate(lines):
            mark = "\ufeff" if index == 0 and line.startswith("\ufeff") else ""
            if is_record(line[len(mark):]) and len(line.split("|")) == FIELDS - 1:
                highest += 1
                given += 1
                lines[index] = f"{mark}{highest}|{line[len(mark):].lstrip()}"
                changed = True
        if changed:
            path.write_bytes("".join(lines).encode("utf-8"))
    return given


def check_removed(questions, retired, database):
    """An id the database on disk holds must still be in the sources or listed as retired, so
    that it is never given to another question."""
    missing = sorted(database_ids(database) - {q.id for q in questions} - retired)
    if missing:
        raise SourceError(f"{shown(database)} holds ids no source line has: "
                          f"{', '.join(map(str, missing[:20]))}"
                          f"{' …' if len(missing) > 20 else ''}; add them to "
                          f"{RETIRED_NAME} if the questions were removed")


def report(questions):
    """Returns (report lines, warnings, refusals) about the bank's balance."""
    lines, warnings, refusals = [], [], []
    total = len(questions)
    subjects = sorted({q.subject for q in questions})
    lines.append(f"{total} questions in {len(subjects)} subjects")
    lines.append(f"{'subject':<12} {'level 1':>8} {'level 2':>8} {'level 3':>8} {'all':>6}")
    per = collections.Counter((q.subject, q.level) for q in questions)
    for subject in subjects + [None]:
        counts = [sum(n for (s, l), n in per.items() if l == level and subject in (None, s))
                  for level in LEVELS]
        lines.append(f"{subject or 'all':<12} " + " ".join(f"{n:>8}" for n in counts)
                     + f" {sum(counts):>6}")
    templates = collections.Counter(" ".join(template_of(q.question)) for q in questions)
    lines.append(f"question openings (first {TEMPLATE_WORDS} words), the {TOP_TEMPLATES} commonest:")
    for template, n in templates.most_common(TOP_TEMPLATES):
        lines.append(f"  {n / total:6.1%}  {n:>4}  {template}")
    for template, n in templates.most_common():
        if n / total > MAX_TEMPLATE_SHARE:
            message = (f"the opening '{template}' starts {n} questions ({n / total:.1%}), more "
                       f"than {MAX_TEMPLATE_SHARE:.0%} of the bank")
            (refusals if total >= MIN_BANK_FOR_TEMPLATES else warnings).append(message)
    longest = sum(1 for q in questions
                  if len(q.rightoption) > max(len(q.option1), len(q.option2), len(q.option3)))
    lines.append(f"right answer strictly the longest option: {longest} ({longest / total:.1%})")
    if longest / total > MAX_LONGEST_RIGHT_SHARE:
        warnings.append(f"the right answer is the longest option in {longest / total:.1%} of the "
                        f"questions (more than {MAX_LONGEST_RIGHT_SHARE:.0%})")
    return lines, warnings, refusals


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


def run_fit_tool(tool, database, assets):
    """The game's own layout measures every text; its findings are refusals."""
    try:
        result = subprocess.run([str(tool), "--assets", str(assets), str(database)],
                                capture_output=True, text=True, check=False)
    except OSError as error:
        raise SourceError(f"cannot run the fit tool {tool}: {error}") from None
    if result.returncode != 0:
        found = (result.stdout + result.stderr).strip() or f"exit code {result.returncode}"
        raise SourceError(f"texts that do not fit or cannot be drawn:\n{found}")


def write_db(questions, target, fit_tool=None, assets=ASSETS):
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
                [q[:8] for q in questions])
            connection.execute("COMMIT")
            connection.execute("VACUUM")
        finally:
            connection.close()
        if fit_tool:
            run_fit_tool(fit_tool, Path(temp_name), assets)
        os.chmod(temp_name, 0o644)
        os.replace(temp_name, target)
    except BaseException:
        if os.path.exists(temp_name):
            os.unlink(temp_name)
        raise


def print_errors(failures):
    for message in "\n".join(map(str, failures)).splitlines():
        print(f"error: {message}", file=sys.stderr)


def main(argv):
    parser = argparse.ArgumentParser(description="Build the question database.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true", help="validate only, write nothing")
    mode.add_argument("--verify", action="store_true",
                      help="fail unless the database on disk is what the sources build")
    mode.add_argument("--report", action="store_true",
                      help="print only the report on the bank's balance, write nothing")
    mode.add_argument("--assign-ids", action="store_true",
                      help="give every line without an id the next free id, in place")
    parser.add_argument("--sources", type=Path, default=SOURCES, help="folder of *.txt sources")
    parser.add_argument("--names", type=Path, default=NAMES_PATH, help="nickname list (JSON)")
    parser.add_argument("--output", type=Path, default=DB_PATH, help="database to write")
    parser.add_argument("--fit-tool", type=Path,
                        help="chidon-bank-check, to refuse texts the game cannot show whole")
    parser.add_argument("--assets", type=Path, default=ASSETS, help="the game's assets (fonts)")
    args = parser.parse_args(argv[1:])
    if args.assign_ids:
        try:
            given = assign_ids(args.sources, args.output)
        except SourceError as error:
            print_errors([error])
            return 1
        print(f"numbered {given} new questions in {args.sources}")
        return 0
    failures = []
    questions = []
    try:
        questions, retired = read_sources(args.sources)
        if not args.report:
            check_removed(questions, retired, args.output)
    except SourceError as error:
        failures.append(error)
    names = []
    if not args.report:
        try:
            names = check_names(args.names)
        except SourceError as error:
            failures.append(error)
    if failures:
        print_errors(failures)
        return 1
    lines, warnings, refusals = report(questions)
    print("\n".join(lines))
    for warning in warnings:
        print(f"warning: {warning}", file=sys.stderr)
    if refusals:
        print_errors(refusals)
        return 1
    if args.report:
        return 0
    try:
        if args.verify:
            with tempfile.TemporaryDirectory() as folder:
                fresh = Path(folder) / "sqlite.db"
                write_db(questions, fresh, args.fit_tool, args.assets)
                if not args.output.is_file() or fresh.read_bytes() != args.output.read_bytes():
                    print(f"error: {args.output} is not what the sources build; run "
                          f"{Path(__file__).name} and commit the result", file=sys.stderr)
                    return 1
        elif args.check:
            if args.fit_tool:
                with tempfile.TemporaryDirectory() as folder:
                    write_db(questions, Path(folder) / "sqlite.db", args.fit_tool, args.assets)
        else:
            write_db(questions, args.output, args.fit_tool, args.assets)
    except SourceError as error:
        print_errors([error])
        return 1
    summary = ", ".join(f"level {level}: {sum(1 for q in questions if q.level == level)}"
                        for level in LEVELS)
    print(f"{len(questions)} questions ({summary}); {len(names)} nicknames"
          + ("" if args.check else f"; {'checked' if args.verify else 'wrote'} {args.output}"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
