"""A big log opened on the command line and read back to its first line, tried as a user of a
screen reader would: the tab's accessible text is asked for its length every 0.2 s until the
whole file is in. Prints how long the whole file took, the slowest answer meanwhile and the
main-loop iterations over 50 ms (the program's own report).

Settings (environment): BIG_FILE (/tmp/corvane-tab-load-1024MB.log, made by bench/gen_log.py),
BIG_FILE_LIMIT (600) seconds to wait. Run through bench/soak.sh big-file.
"""

import os
import re
import time
from pathlib import Path

import pyatspi

from corvane_e2e import Corvane, run_tests

PATH = Path(os.environ.get("BIG_FILE", "/tmp/corvane-tab-load-1024MB.log"))
LIMIT = float(os.environ.get("BIG_FILE_LIMIT", "600"))

# A probe that has no answer within 5 s counts as "not answering".
pyatspi.setTimeout(5000, 30000)


def test_big_file_answers_while_read():
    started = time.monotonic()
    with Corvane(PATH, env={"CORVANE_REPORT_STALLS": "50"}) as app:
        app.wait_for_tabs([PATH.name], timeout=LIMIT)
        view = app.log_view(PATH.name)
        slowest = 0.0
        last_count, same_since = -1, time.monotonic()
        while time.monotonic() - started < LIMIT:
            asked = time.monotonic()
            try:
                count = view.queryText().characterCount
            except Exception:  # noqa: BLE001 - no answer in time
                count = None
            now = time.monotonic()
            slowest = max(slowest, now - asked)
            if count is not None and count != last_count:
                last_count, same_since = count, now
            # Read back to its start: the count stops growing (the window reads 2 MB at a time).
            if count is not None and now - same_since >= 3:
                break
            time.sleep(0.2)
        whole = same_since - started
        stalls = [int(ms) for ms in re.findall(r"main loop busy for (\d+) ms", app.stderr())]
        print(f"big-file: RESULT {PATH.name}: whole text in after {whole:.1f} s ({last_count} characters); "
              f"slowest accessible answer {slowest * 1000:.0f} ms; main-loop iterations over 50 ms: "
              f"{len(stalls)}, the longest {max(stalls, default=0)} ms; resident "
              f"{app.usage()['rss_kb'] / 1000:.0f} MB", flush=True)


if __name__ == "__main__":
    run_tests()
