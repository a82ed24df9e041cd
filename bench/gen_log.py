#!/usr/bin/env python3
"""Writes a realistic, deterministic application log for benchmarks.

Usage: gen_log.py SIZE_MB OUTPUT [--seed N] [--colour | --plain-of-colour | --json]

Lines carry an ISO timestamp, a level, a thread and a module; about 2 % are
error or warning lines (some shaped so that only a case-insensitive or a
whitespace-bounded pattern matches them), a few per cent carry multi-byte text
and about 1 % end in CR LF. The same size and seed always give the same bytes.

--colour writes the lines as a coloured console logger does: the time dim, the
level in its colour (bold red errors, 256-colour greys for debug), the thread
and module in colours, each reset after. --plain-of-colour writes the same
lines without the codes (the same text as --colour decodes to: the reference
for what the colours cost). --json writes one JSON object a line with the same
fields ("ts", "level", "thread", "logger", "msg" and, now and then, "user" and
"elapsed_ms"). SIZE_MB counts the file's bytes, but with --colour the text it
decodes to (as much as --plain-of-colour writes).
"""
import json
import argparse
import datetime
import random
import sys

MODULES = ["http.server", "db.pool", "auth", "scheduler", "cache", "storage.s3",
           "metrics", "api.v1.orders", "api.v1.users", "worker.mail", "kafka.consumer"]
THREADS = ["main", "worker-1", "worker-2", "worker-3", "io-0", "io-1", "timer"]
PATHS = ["/api/v1/orders", "/api/v1/users/42", "/healthz", "/metrics", "/static/app.js",
         "/api/v1/orders/9f1c/items", "/login", "/api/v1/search?q=disk"]
METHODS = ["GET", "POST", "PUT", "DELETE"]
WORDS = ["request", "handled", "connection", "opened", "closed", "cache", "hit", "miss",
         "user", "session", "refreshed", "token", "query", "rows", "returned", "batch",
         "committed", "offset", "partition", "retry", "scheduled", "job", "completed",
         "latency", "bytes", "sent", "received", "upstream", "pool", "idle"]
MULTIBYTE = ["Zürich", "naïve café", "Grüße aus Köln", "日本語のログ", "Привет мир",
             "emoji ✅ ok", "façade", "Ελληνικά", "数据已保存", "ąčęėįšųūž"]
ERRORS = [
    "request failed with status 500",
    "ERROR while writing block: disk full",
    "connection error: reset by peer",
    "fatal signal received, shutting down",
    "Failed to parse payload at offset {n}",
    "upstream returned Error code {n}",
    "job {n} FAILED after 3 retries",
]
WARNINGS = [
    "pool nearly exhausted, WARN threshold reached",
    "slow query took {n} ms, warn limit 500 ms",
    "deprecated header used, Warn once",
    "retrying connection in {n} ms (warning only)",
]


def normal_message(rng):
    kind = rng.random()
    if kind < 0.35:
        return '{} {} {} {} {}ms'.format(rng.choice(METHODS), rng.choice(PATHS),
                                         rng.choice([200, 200, 200, 201, 204, 304, 404]),
                                         rng.randint(80, 90000), rng.randint(1, 900))
    words = rng.choices(WORDS, k=rng.randint(4, 14))
    if kind < 0.40:
        words.insert(rng.randint(0, len(words)), rng.choice(MULTIBYTE))
    msg = " ".join(words)
    if kind > 0.9:
        msg += " id={:08x}-{:04x} elapsed={:.3f}s".format(rng.getrandbits(32), rng.getrandbits(16),
                                                         rng.random() * 10)
    return msg


LEVEL_CODES = {"ERROR": "\x1b[1;31m", "WARN": "\x1b[33m", "INFO": "\x1b[32m", "DEBUG": "\x1b[38;5;244m"}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("size_mb", type=float, help="size of the log in MB (10^6 bytes)")
    ap.add_argument("output", help="file to write")
    ap.add_argument("--seed", type=int, default=20240601)
    kind = ap.add_mutually_exclusive_group()
    kind.add_argument("--colour", action="store_true")
    kind.add_argument("--plain-of-colour", action="store_true")
    kind.add_argument("--json", action="store_true")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    target = int(args.size_mb * 1_000_000)
    t = datetime.datetime(2024, 6, 1, 8, 0, 0)
    written = 0
    chunk = []
    with open(args.output, "wb") as out:
        while written < target:
            t += datetime.timedelta(microseconds=rng.randint(50, 40000))
            r = rng.random()
            if r < 0.012:
                level, msg = "ERROR", rng.choice(ERRORS).format(n=rng.randint(1, 9999))
            elif r < 0.020:
                level, msg = "WARN", rng.choice(WARNINGS).format(n=rng.randint(1, 9999))
            elif r < 0.30:
                level, msg = "DEBUG", normal_message(rng)
            else:
                level, msg = "INFO", normal_message(rng)
            stamp = "{}.{:03d}Z".format(t.strftime("%Y-%m-%dT%H:%M:%S"), t.microsecond // 1000)
            thread, module = rng.choice(THREADS), rng.choice(MODULES)
            line = "{} {:<5} [{}] {}: {}".format(stamp, level, thread, module, msg)
            plain_bytes = len(line.encode("utf-8"))
            if args.colour:
                line = "\x1b[2m{}\x1b[22m {}{:<5}\x1b[0m [\x1b[38;5;{}m{}\x1b[39m] \x1b[36m{}\x1b[0m: {}".format(
                    stamp, LEVEL_CODES[level], level, 100 + THREADS.index(thread), thread, module, msg)
            elif args.json:
                record = {"ts": stamp, "level": level.lower(), "thread": thread, "logger": module, "msg": msg}
                if rng.random() < 0.2:
                    record["user"] = rng.randint(1, 99999)
                    record["elapsed_ms"] = round(rng.random() * 900, 2)
                line = json.dumps(record, ensure_ascii=False)
                plain_bytes = len(line.encode("utf-8"))
            end = b"\r\n" if rng.random() < 0.01 else b"\n"
            chunk.append(line.encode("utf-8") + end)
            written += plain_bytes + len(end)
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
    return 0


if __name__ == "__main__":
    sys.exit(main())
