#!/usr/bin/env python3
"""Checks that every path README.md and docs/*.md name exists, and that
docs/testing.md names every test file.

A path is a word with a slash in inline code or an indented code block whose
first part is one of the repo's own folders (`tests/e2e/xharness.py`,
`build/intro-capture --passes 10`), or the target of a Markdown link, with
its #anchor. Build outputs are looked for in the build tree the tests run
on (`build/...`) and in `dist/`. The parts of the build that only the
`web` and `windows` targets make (OPTIONAL_PARTS) are checked when they have
been built, as `./intro.sh test` does before the tests run; the few outputs
made by other commands are listed in MADE_ELSEWHERE. Under a heading that is
a folder of tests (`## tests/unit`), a file or test program named alone
(`media_regenerates.sh`, `test_song`) must be in that folder.

Usage: docs_name_true_paths.py SOURCE_DIR BUILD_DIR VERSION
"""
import fnmatch
import glob
import os
import re
import sys

source, build, version = sys.argv[1:4]

# Made by a command other than the test command's build, with that command.
MADE_ELSEWHERE = {
    "build/build.log": "./intro.sh run",
    "build/screenshot.png": "./intro.sh run without a display",
    "build/previews/": "tools/preview_media.sh",
    "build/wine-prefix": "the test windows_wine_server, while the tests run",
    "dist/vornholt-intro-VERSION-linux-x86_64.tar.gz": "./intro.sh release",
    "dist/vornholt-intro-VERSION-windows.zip": "./intro.sh release",
}
# Made only by the targets web and windows: checked where they have been built.
OPTIONAL_PARTS = ("build/web", "build/windows", "dist")
ROOTS = {"src", "media", "assets", "tools", "release", "web", "win", "tests", "docs", ".ci", "build", "dist"}


def slug(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def code_words(text):
    """The words of inline code and of indented code blocks."""
    lines = text.split("\n")
    blocks = [line for line in lines if line.startswith("    ") and line.strip()]
    prose = "\n".join(line for line in lines if not line.startswith("    "))
    spans = re.findall(r"`([^`]+)`", prose) + blocks
    return [w for span in spans for w in span.split()]


def checked_path(word):
    """The path a word names, relative to the repo, or None when it names
    none of ours."""
    word = word.strip("\"'(),;:")
    if "/" not in word or "://" in word or word.startswith(("-", "$", "<")):
        return None
    path = os.path.normpath(word) + ("/" if word.endswith("/") else "")
    return path if path.split("/")[0] in ROOTS else None


def on_disk(path):
    """Where a path of the repo or of `build/` is here."""
    if path.split("/")[0] == "build":
        return os.path.join(build, path[len("build/"):])
    return os.path.join(source, path)


def exists(path):
    generic = path.replace(f"-{version}-", "-VERSION-")
    if path in MADE_ELSEWHERE or generic in MADE_ELSEWHERE:
        return True
    if "*" in path:
        # A pattern names something when it matches a file here or one that
        # another command makes.
        return any(fnmatch.fnmatch(made, generic) for made in MADE_ELSEWHERE) or bool(glob.glob(on_disk(path)))
    part = next((p for p in OPTIONAL_PARTS if re.match(re.escape(p) + r"(?:[-./]|$)", path)), None)
    if part and not os.path.exists(on_disk(part)):
        return True
    return os.path.exists(on_disk(path))


docs = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
texts = {doc: open(os.path.join(source, doc), encoding="utf-8").read() for doc in docs}
anchors = {doc: {slug(h) for h in re.findall(r"^#+ (.*)$", text, re.M)} for doc, text in texts.items()}
wrong = []
for doc, text in texts.items():
    base = os.path.dirname(doc)
    named = [(w, checked_path(w)) for w in code_words(text)]
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if "://" in target:
            continue
        file, _, anchor = target.partition("#")
        file = os.path.normpath(os.path.join(base, file)) if file else doc
        if not os.path.exists(os.path.join(source, file)):
            named.append((target, file))
        elif anchor and file in anchors and anchor not in anchors[file]:
            wrong.append(f"{doc}: the link {target}: {file} has no heading #{anchor}")
    # File names named alone under a heading that is a folder of tests.
    folder = None
    for line in text.split("\n"):
        heading = re.match(r"^#+ `?([\w/]+)`?$", line)
        if heading:
            folder = heading.group(1) if heading.group(1).startswith("tests/") else None
        elif folder:
            for name in re.findall(r"`([\w.]+\.(?:cpp|h|py|sh|js))`", line):
                named.append((name, f"{folder}/{name}"))
            for name in re.findall(r"`(test_\w+)`", line):
                named.append((name, f"{folder}/{name}.cpp"))
    for word, path in named:
        if path and not exists(path):
            wrong.append(f"{doc}: `{word}`: no {path}")

# Every test file is named in docs/testing.md, by its name or its stem.
testing = code_words(texts["docs/testing.md"])
for folder in sorted(os.listdir(os.path.join(source, "tests"))):
    path = os.path.join(source, "tests", folder)
    for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
        stem, ext = os.path.splitext(name)
        if ext in (".cpp", ".py", ".sh", ".js") and not any(re.search(rf"\b{re.escape(stem)}\b", w) for w in testing):
            wrong.append(f"docs/testing.md: does not name tests/{folder}/{name}")

print("\n".join(wrong) if wrong else f"every path named in {len(docs)} files exists")
sys.exit(1 if wrong else 0)
