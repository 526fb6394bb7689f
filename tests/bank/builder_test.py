#!/usr/bin/python3
"""The question bank builder and chidon-bank-check on small fixture folders: what each refuses,
how --assign-ids numbers new questions, and that a removed question's id stays retired.

Run by ctest with CHIDON_BANK_CHECK set to the built chidon-bank-check."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILDER = ROOT / "tools" / "build_questions_db.py"
FIT_TOOL = os.environ.get("CHIDON_BANK_CHECK", "")

# Enough distinct questions for a game at every level: 5, 3 and 2.
BASE = {
    "alpha.txt": "# comment line\n"
                 "1|1|כמה רגליים יש לחתול?|4|2|6|8\n"
                 "2|1|מהו צבע השמיים ביום בהיר?|כחול|ירוק|אדום|צהוב\n"
                 "3|1|איזה פרי צהוב וארוך?|בננה|תפוח|ענב|אגס\n"
                 "\n"
                 "4|2|כמה ימים יש בשבוע?|7|5|6|8\n"
                 "5|3|מהי בירת צרפת?|פריז|רומא|מדריד|ברלין\n",
    "beta.txt": "6|1|מה שותה התינוק?|חלב|קפה|מיץ|תה\n"
                "7|1|מי גר בכוורת?|דבורה|נמלה|זבוב|יתוש\n"
                "8|2|כמה חודשים יש בשנה?|12|10|11|13\n"
                "9|2|באיזה צבע העשב?|ירוק|כחול|לבן|שחור\n"
                "10|3|מהי בירת איטליה?|רומא|פריז|מדריד|ברלין\n",
}


def run_builder(folder, *args):
    command = [sys.executable, str(BUILDER), "--sources", str(folder / "q"),
               "--names", str(folder / "names.json"), "--output", str(folder / "bank.db"), *args]
    return subprocess.run(command, capture_output=True, text=True, check=False)


def make_bank(folder, files, retired=None):
    sources = folder / "q"
    sources.mkdir(exist_ok=True)
    for old in sources.glob("*"):
        old.unlink()
    for name, text in files.items():
        (sources / name).write_text(text, encoding="utf-8")
    if retired is not None:
        (sources / "retired.ids").write_text(retired, encoding="utf-8")
    (folder / "names.json").write_text('["dana", "avi"]', encoding="utf-8")


def ids_in(database):
    connection = sqlite3.connect(database)
    try:
        return {row[0]: row[1] for row in connection.execute("SELECT id, question FROM quests")}
    finally:
        connection.close()


class Fixture(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory()
        self.folder = Path(self._temp.name)

    def tearDown(self):
        self._temp.cleanup()


class Refusals(Fixture):
    def test_faulty_lines_are_refused_with_their_place(self):
        # (what is wrong, the line put in alpha.txt after the base, what the error must name)
        cases = [
            ("no id", "1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n", "has no id"),
            ("duplicate id", "3|1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n",
             "id 3 already given at"),
            ("zero id", "0|1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n", "positive whole"),
            ("negative id", "-4|1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n", "positive whole"),
            ("id with a zero in front", "011|1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n",
             "positive whole"),
            ("same question", "11|2|כמה  רגליים יש לחתול?|4|3|5|7\n", "question already given"),
            ("same choice", "11|2|איזה פרי ארוך וצהוב?|בננה|אגס|תפוח|ענב\n",
             "same right answer and wrong options"),
            ("options not distinct", "11|2|איזה חג בא בחורף?|חנוכה|פסח|חנוכה|סוכות\n",
             "not distinct"),
        ]
        for what, line, message in cases:
            with self.subTest(what):
                make_bank(self.folder, {**BASE, "alpha.txt": BASE["alpha.txt"] + line})
                result = run_builder(self.folder)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("q/alpha.txt:8:", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse((self.folder / "bank.db").exists())

    def test_counts_repeat_freely_and_a_clean_bank_builds(self):
        # Two counting questions with the same numbers: a choice of counts is no repeat.
        line = "11|2|כמה רגליים יש לכלב?|4|2|6|8\n"
        make_bank(self.folder, {**BASE, "alpha.txt": BASE["alpha.txt"] + line})
        result = run_builder(self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(ids_in(self.folder / "bank.db")), list(range(1, 12)))


class Ids(Fixture):
    def test_assign_ids_numbers_new_lines_after_the_highest_and_keeps_the_rest(self):
        alpha = BASE["alpha.txt"] + "1|איזה חג בא בחורף?|חנוכה|פסח|שבועות|סוכות\n"
        # a line without a final newline, and one with Windows line ends, kept as they are
        beta = (BASE["beta.txt"].replace("6|1|מה שותה", "40|1|מה שותה")
                + "  # a comment that looks | like | a | line | with | six\r\n"
                + "2|מה אוכל הארנב?|גזר|בשר|דגים|אבנים")
        make_bank(self.folder, {"alpha.txt": alpha, "beta.txt": beta}, retired="41\n")
        result = run_builder(self.folder, "--assign-ids")
        self.assertEqual(result.returncode, 0, result.stderr)
        new_alpha = (self.folder / "q" / "alpha.txt").read_bytes()
        new_beta = (self.folder / "q" / "beta.txt").read_bytes()
        self.assertEqual(new_alpha, (BASE["alpha.txt"] + "42|1|איזה חג בא בחורף?|חנוכה|פסח|"
                                     "שבועות|סוכות\n").encode())
        self.assertEqual(new_beta, beta.encode()[:-len("2|מה אוכל הארנב?|גזר|בשר|דגים|אבנים"
                                                       .encode())]
                         + "43|2|מה אוכל הארנב?|גזר|בשר|דגים|אבנים".encode())
        # numbered once: a second run changes nothing, and the bank builds
        self.assertEqual(run_builder(self.folder, "--assign-ids").returncode, 0)
        self.assertEqual((self.folder / "q" / "beta.txt").read_bytes(), new_beta)
        self.assertEqual(run_builder(self.folder).returncode, 0)
        self.assertEqual(ids_in(self.folder / "bank.db")[43], "מה אוכל הארנב?")

    def test_a_removed_question_leaves_its_id_retired(self):
        extra = "11|3|מהי בירת יוון?|אתונה|רומא|מדריד|ברלין\n"
        make_bank(self.folder, {**BASE, "beta.txt": BASE["beta.txt"] + extra})
        self.assertEqual(run_builder(self.folder).returncode, 0)
        make_bank(self.folder, BASE)
        result = run_builder(self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("holds ids no source line has: 11", result.stderr)
        self.assertIn(11, ids_in(self.folder / "bank.db"))  # the old bank left as it was

        make_bank(self.folder, BASE, retired="# removed questions\n11\n")
        self.assertEqual(run_builder(self.folder).returncode, 0)
        self.assertNotIn(11, ids_in(self.folder / "bank.db"))
        # the retired id is never given again, by hand or by --assign-ids
        question = "מהי בירת ספרד?|מדריד|רומא|פריז|ברלין\n"
        make_bank(self.folder, {**BASE, "beta.txt": BASE["beta.txt"] + "11|3|" + question},
                  retired="11\n")
        result = run_builder(self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("id 11 belongs to a removed question", result.stderr)
        make_bank(self.folder, {**BASE, "beta.txt": BASE["beta.txt"] + "3|" + question},
                  retired="11\n")
        self.assertEqual(run_builder(self.folder, "--assign-ids").returncode, 0)
        self.assertEqual(run_builder(self.folder).returncode, 0)
        self.assertEqual(ids_in(self.folder / "bank.db")[12], "מהי בירת ספרד?")


    def test_assign_ids_passes_over_an_id_the_built_bank_still_holds(self):
        # The highest question removed without its tombstone: its id is still taken.
        extra = "11|3|מהי בירת יוון?|אתונה|רומא|מדריד|ברלין\n"
        make_bank(self.folder, {**BASE, "beta.txt": BASE["beta.txt"] + extra})
        self.assertEqual(run_builder(self.folder).returncode, 0)
        make_bank(self.folder, {**BASE, "beta.txt": BASE["beta.txt"]
                                + "3|מהי בירת ספרד?|מדריד|רומא|פריז|ברלין\n"})
        self.assertEqual(run_builder(self.folder, "--assign-ids").returncode, 0)
        self.assertTrue((self.folder / "q" / "beta.txt").read_text(encoding="utf-8")
                        .endswith("\n12|3|מהי בירת ספרד?|מדריד|רומא|פריז|ברלין\n"))


def generated_bank(total, capitals):
    """`total` distinct questions, `capitals` of them opening with the same two words."""
    lines = []
    for i in range(total):
        opening = "מהי בירת" if i < capitals else f"שאלה{i} מס{i}"
        lines.append(f"{i + 1}|{i % 3 + 1}|{opening} ארץ{i}?|א{i}|ב{i}|ג{i}|ד{i}\n")
    return {"gen.txt": "".join(lines)}


class Report(Fixture):
    def test_an_opening_above_its_share_is_refused_only_in_a_large_bank(self):
        # (questions, sharing one opening, exit code, where the opening is named)
        cases = [(2000, 61, 1, "error"), (2000, 60, 0, None), (1999, 61, 0, "warning")]
        for total, capitals, code, level in cases:
            with self.subTest(total=total, capitals=capitals):
                make_bank(self.folder, generated_bank(total, capitals))
                result = run_builder(self.folder, "--report")
                self.assertEqual(result.returncode, code, result.stderr[-500:])
                self.assertIn(f"{capitals / total:6.1%}  {capitals:>4}  מהי בירת", result.stdout)
                named = [line for line in result.stderr.splitlines() if "'מהי בירת'" in line]
                self.assertEqual([line.split(":")[0] for line in named],
                                 [level] if level else [])
                self.assertFalse((self.folder / "bank.db").exists())

    def test_report_counts_subjects_and_levels(self):
        make_bank(self.folder, BASE)
        result = run_builder(self.folder, "--report")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = {line.split()[0]: line.split()[1:] for line in result.stdout.splitlines()
                if line.split() and line.split()[0] in ("alpha", "beta", "all")}
        self.assertEqual(rows, {"alpha": ["3", "1", "1", "5"], "beta": ["2", "2", "1", "5"],
                                "all": ["5", "3", "2", "10"]})

    def test_longest_right_answers_are_counted_strictly_and_warned_above_their_share(self):
        # In BASE only דבורה is longer than every wrong option; ties do not count.
        longer = [("|כחול|ירוק|", "|תכלת בהיר|ירוק|"), ("|בננה|תפוח|", "|בננה|תות|"),
                  ("העשב?|ירוק|", "העשב?|ירוק כהה|")]
        cases = [(0, "1 (10.0%)", False), (2, "3 (30.0%)", False), (3, "4 (40.0%)", True)]
        for changes, shown, warned in cases:
            with self.subTest(changes=changes):
                files = dict(BASE)
                for old, new in longer[:changes]:
                    files = {n: t.replace(old, new) for n, t in files.items()}
                make_bank(self.folder, files)
                result = run_builder(self.folder, "--report")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"right answer strictly the longest option: {shown}", result.stdout)
                self.assertEqual("the right answer is the longest option" in result.stderr, warned)


@unittest.skipUnless(FIT_TOOL, "CHIDON_BANK_CHECK names no chidon-bank-check")
class FitTool(Fixture):
    LONG_QUESTION = ("איזו עיר עתיקה ששכנה לחוף הים התיכון ונחרבה ונבנתה מחדש פעמים רבות "
                     "לאורך ההיסטוריה הארוכה שלה נודעה בזכות הנמל הגדול, המגדלור המפורסם "
                     "והספרייה הגדולה של העולם העתיק?")
    LONG_OPTION = "הממלכה המאוחדת של בריטניה הגדולה וצפון אירלנד"

    def fixture(self):
        return {"alpha.txt": BASE["alpha.txt"] + f"11|2|{self.LONG_QUESTION}|אלכסנדריה|צור|"
                             "צידון|קרתגו\n"
                             f"12|2|באיזו מדינה נמצאת לונדון?|{self.LONG_OPTION}|צרפת|ספרד|"
                             "פורטוגל\n"
                             "13|3|מהו מספר אבוגדרו, בקירוב?|6.02×10²³|3.14×10²³|6.67×10¹¹|"
                             "1.6×10¹⁹\n",
                "beta.txt": BASE["beta.txt"]}

    def test_lists_what_does_not_fit_or_cannot_be_drawn(self):
        make_bank(self.folder, self.fixture())
        self.assertEqual(run_builder(self.folder).returncode, 0)
        result = subprocess.run([FIT_TOOL, "--assets", str(ROOT / "assets"),
                                 str(self.folder / "bank.db")],
                                capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        found = sorted(line.split(":")[0] for line in result.stdout.splitlines())
        # the superscript nine is missing from each of the three fonts
        self.assertEqual(found, ["id 11", "id 12", "id 13", "id 13", "id 13"])
        self.assertIn("id 11: question needs", result.stdout)
        self.assertIn(f"id 12: option is", result.stdout)
        self.assertIn("id 13: U+2079 is missing", result.stdout)

    def test_the_builder_refuses_through_it_and_keeps_the_old_bank(self):
        make_bank(self.folder, BASE)
        self.assertEqual(run_builder(self.folder, "--fit-tool", FIT_TOOL).returncode, 0)
        before = (self.folder / "bank.db").read_bytes()
        make_bank(self.folder, self.fixture())
        for mode in ([], ["--check"], ["--verify"]):
            with self.subTest(mode=mode):
                result = run_builder(self.folder, *mode, "--fit-tool", FIT_TOOL)
                self.assertEqual(result.returncode, 1)
                self.assertIn("do not fit or cannot be drawn", result.stderr)
                self.assertIn("id 11: question needs", result.stderr)
                self.assertEqual((self.folder / "bank.db").read_bytes(), before)


if __name__ == "__main__":
    unittest.main()
