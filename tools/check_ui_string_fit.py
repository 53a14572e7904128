#!/usr/bin/env python3
"""Measures every localized editor text in the box the editor draws it in.

The texts come from ui/ui_strings.cpp; each is laid out by headless Chromium
with the fonts the editor falls back to under Wine (DejaVu Sans, DejaVu Sans
Mono, Noto CJK for CJK glyphs) at the sizes and weights of the editor's text
formats, and compared with its box. Prints each text that does not fit and
exits with 1 when any does.

Usage: tools/check_ui_string_fit.py [--chromium /usr/bin/chromium] [--all]
"""
import argparse
import html
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LANGUAGES = ["English", "Korean", "Japanese", "German", "Spanish", "French", "Simplified Chinese"]

# Text formats (family, weight, size) as the editor draws them.
FORMATS = {
    "text": ("DejaVu Sans", 700, 9.6),
    "label": ("DejaVu Sans", 700, 9.2),
    "value": ("DejaVu Sans Mono", 600, 9.1),
    "caption": ("DejaVu Sans", 900, 7.0),
    "body": ("DejaVu Sans", 500, 9.2),
}


def roles():
    """(index, format, width, height, prefix, what) for every drawn entry."""
    boxes = []
    for i in (0, 9, 10):
        boxes.append((i, "text", 826, 25, "", "status line"))
    boxes.append((3, "caption", 296, 16, "", "help menu title"))
    boxes.append((4, "caption", 206, 16, "", "language menu title"))
    boxes.append((5, "label", 210, 26, "\u27f3 ", "automatic language row"))
    for i in (6, 7, 8):
        boxes.append((i, "label", 296, 34, "", "help menu row"))
    for i in (11, 12, 13):
        boxes.append((i, "text", 330, 18, "", "card hint"))
    for k in range(19):
        boxes.append((14 + 2 * k, "text", 237, 18, "", "card title"))
        boxes.append((15 + 2 * k, "body", 330, 50, "", "card body"))
    for group in range(15):
        first = 52 + 4 * group
        boxes.append((first, "text", 237, 18, "", "card title"))
        boxes.append((first + 1, "value", 88, 17, "", "card badge"))
        boxes.append((first + 2, "body", 330, 50, "", "card body"))
        boxes.append((first + 3, "text", 330, 18, "", "card hint"))
    for i in (112, 113):
        boxes.append((i, "value", 88, 17, "", "card badge"))
    for card in range(15):
        first = 114 + 4 * card
        boxes.append((first, "text", 237, 18, "", "card title"))
        boxes.append((first + 1, "value", 88, 17, "", "card badge"))
        boxes.append((first + 2, "body", 330, 50, "", "card body"))
        if card >= 6:
            boxes.append((first + 3, "text", 330, 18, "", "card hint"))
    return boxes


def read_strings():
    source = open(os.path.join(ROOT, "ui", "ui_strings.cpp"), encoding="utf-8").read()
    entries = re.findall(r'/\* (\d+) \*/ "(.*)",$', source, re.M)
    blocks = []
    for number, text in entries:
        if int(number) == 0:
            blocks.append([])
        blocks[-1].append(text)
    if len(blocks) != 7 or any(len(b) != 174 for b in blocks):
        sys.exit("ui_strings.cpp: expected 7 blocks of 174 entries")
    return blocks


PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { margin: 0; }
.box { position: absolute; left: 0; top: 0; white-space: pre-wrap; overflow-wrap: break-word;
       line-height: normal; font-synthesis: none; }
.line { position: absolute; left: 0; top: 0; white-space: pre; line-height: normal; }
</style></head><body><div id="out"></div><script>
const cases = %s;
const results = [];
for (const c of cases) {
  const box = document.createElement('div');
  box.className = 'box';
  box.style.fontFamily = "'" + c.family + "', 'Noto Sans CJK KR', 'Noto Sans CJK JP', 'Noto Sans CJK SC', 'Symbola'";
  box.style.fontWeight = c.weight;
  box.style.fontSize = c.size + 'px';
  box.style.width = c.width + 'px';
  box.textContent = c.text;
  document.body.appendChild(box);
  const line = box.cloneNode(true);
  line.className = 'line';
  line.style.width = '';
  document.body.appendChild(line);
  results.push([c.id, line.getBoundingClientRect().width, box.getBoundingClientRect().height]);
  box.remove();
  line.remove();
}
document.getElementById('out').textContent = 'RESULTS' + JSON.stringify(results) + 'END';
</script></body></html>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--all", action="store_true", help="print every measurement")
    args = parser.parse_args()

    blocks = read_strings()
    cases = []
    meta = {}
    for language, block in enumerate(blocks):
        for index, fmt, width, height, prefix, what in roles():
            text = prefix + block[index]
            if not block[index]:
                continue
            family, weight, size = FORMATS[fmt]
            case_id = "%d:%d" % (language, index)
            cases.append({"id": case_id, "text": text, "family": family, "weight": weight, "size": size,
                          "width": width})
            meta[case_id] = (language, index, width, height, what, text)

    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "fit.html")
        with open(page, "w", encoding="utf-8") as stream:
            stream.write(PAGE % json.dumps(cases, ensure_ascii=False))
        command = [args.chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + os.path.join(work, "profile"), "--dump-dom", "file://" + page]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        dom = subprocess.run(command, capture_output=True, text=True, timeout=120).stdout
    found = re.search(r"<div id=\"out\">RESULTS(.*?)END</div>", dom, re.S)
    if not found:
        sys.exit("chromium gave no measurements")

    failures = 0
    for case_id, line_width, wrapped_height in json.loads(html.unescape(found.group(1))):
        language, index, width, height, what, text = meta[case_id]
        single_line = what not in ("card body", "help menu row")
        fits = line_width <= width if single_line else wrapped_height <= height
        if args.all or not fits:
            measure = "%.0f/%d px wide" % (line_width, width) if single_line else \
                "%.0f/%d px high" % (wrapped_height, height)
            print("%s %-18s %3d %-22s %s  %s" % ("ok  " if fits else "FAIL", LANGUAGES[language], index, what,
                                                 measure, text))
        failures += 0 if fits else 1
    print("%d of %d texts do not fit" % (failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
