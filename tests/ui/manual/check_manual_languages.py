#!/usr/bin/env python3
"""Opens the offline manual through the editor's language bridge in headless
Chromium, once per UI language, and checks that the page shows that language
and nothing of the others. Leaves one screenshot per language in --out."""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The heading each language's article opens with.
HEADINGS = {
    "en": "KESTRIVAUNE Studio User Manual",
    "ko": "KESTRIVAUNE 스튜디오 사용자 매뉴얼",
    "ja": "KESTRIVAUNE スタジオユーザーマニュアル",
    "de": "KESTRIVAUNE Studio-Benutzerhandbuch",
    "es": "Manual de usuario de KESTRIVAUNE",
    "fr": "Manuel utilisateur de KESTRIVAUNE",
    "zh": "KESTRIVAUNE 录音室用户手册",
}

# Appended to the bridge copy by this test only: reports what is on screen.
PROBE = """<script>
(function () {
  var shown = [];
  var articles = document.querySelectorAll("article.manual");
  for (var i = 0; i < articles.length; i++)
    if (getComputedStyle(articles[i]).display !== "none" && articles[i].offsetHeight > 0)
      shown.push(articles[i].getAttribute("lang") + "=" + articles[i].querySelector("h1").textContent);
  var probe = document.createElement("div");
  probe.id = "probe";
  probe.textContent = "SHOWN[" + shown.join("|") + "]TITLE[" + document.title + "]";
  document.body.appendChild(probe);
})();
</script>"""


def chromium_command(chromium, profile, *extra):
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command + list(extra)


def structure_failures(manual):
    """Every language explains the same sections, with the same rows in its tables."""
    articles = dict(re.findall(r'<article class="manual" lang="(\w+)">(.*?)</article>', manual, re.S))
    failures = []
    if sorted(articles) != sorted(HEADINGS):
        return ["the manual has the articles %s" % sorted(articles)]
    def outline(article):
        sections = [section.split("-", 1)[1] for section in re.findall(r'<h2 id="([^"]+)"', article)]
        return sections, article.count("<tr>"), article.count('class="card')
    english = outline(articles["en"])
    for code, article in articles.items():
        if outline(article) != english:
            failures.append("%s: sections, table rows and cards %s differ from English %s" % (code, outline(article), english))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge-writer", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--chromium", default="")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    manual = open(args.manual, encoding="utf-8").read()
    static = structure_failures(manual)
    static += ["the manual loads %s; it must be self-contained" % reference
               for reference in re.findall(r'(?:src|href)\s*=\s*"([^"#][^"]*)"', manual)]
    for failure in static:
        print("FAIL " + failure)
    if static:
        return 1
    if not args.chromium or not os.path.exists(args.chromium):
        print("chromium not installed: skipped")
        return 77

    os.makedirs(args.out, exist_ok=True)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for code, heading in HEADINGS.items():
            settings = os.path.join(work, "settings-" + code)
            written = subprocess.run([args.bridge_writer, args.manual, code, settings], capture_output=True,
                                     text=True, check=True).stdout.strip()
            if os.path.dirname(written) != settings:
                print("FAIL %s: the bridge was not written to the settings folder: %s" % (code, written))
                failures += 1
                continue

            probed = os.path.join(work, "probed-%s.html" % code)
            content = open(written, encoding="utf-8").read()
            with open(probed, "w", encoding="utf-8") as stream:
                stream.write(content.replace("</body>", PROBE + "</body>"))
            dom = subprocess.run(chromium_command(args.chromium, os.path.join(work, "p-" + code), "--dump-dom",
                                                  "file://" + probed),
                                 capture_output=True, text=True, timeout=120).stdout
            found = re.search(r'<div id="probe">SHOWN\[(.*?)\]TITLE\[(.*?)\]</div>', dom)
            expected = "%s=%s" % (code, heading)
            if not found or html.unescape(found.group(1)) != expected or html.unescape(found.group(2)) != heading:
                print("FAIL %s: expected %s, page shows %s" % (code, expected, found.groups() if found else None))
                failures += 1
            else:
                print("ok   %s: %s" % (code, heading))

            shot = os.path.join(args.out, "manual_%s.png" % code)
            subprocess.run(chromium_command(args.chromium, os.path.join(work, "s-" + code), "--hide-scrollbars",
                                            "--window-size=1280,1500", "--screenshot=" + shot, "file://" + written),
                           capture_output=True, timeout=120)
            if not os.path.exists(shot):
                print("FAIL %s: no screenshot" % code)
                failures += 1
    print("%d passed, %d failed" % (max(len(HEADINGS) - failures, 0), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
