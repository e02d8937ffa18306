"""The README and the manual page against the program: the key table is one table, and every
key the window answers (src/app/commands.cpp) is in both documents."""
import os
import re
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Qt's key names as the documents write them.
KEY_NAMES = {"PageUp": "Page Up", "PageDown": "Page Down", "Escape": "Esc", "Return": "Enter",
             "Enter": "Enter"}
MODIFIERS = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def window_keys():
    """The keys of the window's accelerator table that do something, as "Ctrl+O"."""
    keys = set()
    pattern = r"Accelerator\{(?:Qt::(\w+) \| )?(?:QKeyCombination\()?Qt::Key_(\w+)\)?, (\w+)\}"
    for modifier, key, command in re.findall(pattern, read("src/app/commands.cpp")):
        if command.startswith("kNothing"):
            continue
        name = KEY_NAMES.get(key, key)
        keys.add(f"{MODIFIERS[modifier]}+{name}" if modifier else name)
    return keys


def readme_key_table():
    """The rows of the README's key table, and the lines that follow it up to the next
    heading."""
    lines = read("README.md").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| Key | Does"))
    rows = []
    i = start
    while i < len(lines) and lines[i].startswith("|"):
        rows.append(lines[i])
        i += 1
    rest = []
    while i < len(lines) and not lines[i].startswith("#"):
        rest.append(lines[i])
        i += 1
    return rows, rest


def mentions(text, key):
    """Whether text names key, alone or in a pair such as "Page Up / Page Down"."""
    return re.search(r"(?<![\w+])" + re.escape(key) + r"(?![\w+])", text) is not None


class Documents(unittest.TestCase):
    def test_the_key_table_is_one_table(self):
        rows, _ = readme_key_table()
        width = rows[0].count("|")
        for row in rows:
            self.assertEqual(row.count("|"), width, row)
        # Every run of table lines in the README is a whole table: a header, then its rule.
        # A row left behind a paragraph shows as stray pipes.
        lines = read("README.md").splitlines()
        for i, line in enumerate(lines):
            if line.startswith("|") and (i == 0 or not lines[i - 1].startswith("|")):
                with self.subTest(line=i + 1):
                    self.assertRegex(lines[i + 1] if i + 1 < len(lines) else "", r"^\|[-:| ]+\|$",
                                     f"README line {i + 1} is a table row outside a table")

    def test_every_key_of_the_window_is_documented(self):
        keys = window_keys()
        self.assertGreater(len(keys), 15)
        table = "\n".join(readme_key_table()[0])
        page = read("resources/man/velorina.1.in").replace("\\-", "-")
        for key in sorted(keys):
            # Alt+Return and Alt+Enter are one key on the documents' keyboard.
            name = key.replace("Alt+Return", "Alt+Enter")
            with self.subTest(key=name):
                self.assertTrue(mentions(table, name), f"README's key table lacks {name}")
                self.assertTrue(mentions(page, name), f"velorina.1 lacks {name}")


if __name__ == "__main__":
    unittest.main()
