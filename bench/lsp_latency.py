#!/usr/bin/env python3
"""How soon fab-cfg lsp's diagnostics arrive after a change: of a
10,000-line settings file, of the same with a warning on every line, and of
a 100,000-line file (its last line changed); the time from sending
didChange to having read the published diagnostics (and, apart, to having
parsed them in this Python client), over many changes, as the median and
the range. Then the formatting of the 10,000-line file indented anew, and a
burst of one-line changes sent at once: how long until the server answers
the request after it.

  bench/lsp_latency.py FAB_CFG [CHANGES]
"""
import json
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import lsp_driver  # noqa: E402


def start(tool, text):
    work = tempfile.mkdtemp()
    client = lsp_driver.Client([tool], work)
    client.request("initialize", {"capabilities": {}})
    client.notify("initialized")
    uri = lsp_driver.uri_of(os.path.join(work, "Settings.txt"))
    lsp_driver.open_document(client, uri, text)
    return client, uri


def change(uri, version, line):
    return {"textDocument": {"uri": uri, "version": version},
            "contentChanges": [{"range": {"start": {"line": line, "character": 1},
                                          "end": {"line": line, "character": 1}},
                                "text": "1"}]}


def read_raw(client):
    """The next message's body, unparsed."""
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        header += client.process.stdout.read(1)
    length = int(header.split(b":", 1)[1].split(b"\r", 1)[0])
    return client.process.stdout.read(length)


def stop(client):
    client.request("shutdown")
    client.notify("exit")
    client.close()


def measure(tool, name, lines, changes, last_line):
    client, uri = start(tool, "\r\n".join(lines) + "\r\n")
    arrived, parsed = [], []
    for n in range(changes):
        line = len(lines) - 1 if last_line else 1 + (n * 37) % 9000
        begin = time.perf_counter()
        client.notify("textDocument/didChange", change(uri, n + 2, line))
        body = read_raw(client)
        arrived.append(time.perf_counter() - begin)
        json.loads(body)
        parsed.append(time.perf_counter() - begin)
    stop(client)
    print("fab-cfg lsp, %s (%d lines), %d changes: diagnostics read %.1f ms after a change "
          "(median; %.1f to %.1f), parsed by this client %.1f ms (%d KiB); goal: within 50 ms"
          % (name, len(lines), changes, statistics.median(arrived) * 1000, min(arrived) * 1000,
             max(arrived) * 1000, statistics.median(parsed) * 1000, len(body) >> 10))


def formatting(tool, lines, requests):
    client, uri = start(tool, "\r\n".join("   " + line + "  " for line in lines) + "\r\n")
    times = []
    for _ in range(requests):
        begin = time.perf_counter()
        answer = client.request("textDocument/formatting",
                                {"textDocument": {"uri": uri},
                                 "options": {"tabSize": 4, "insertSpaces": False}})
        times.append(time.perf_counter() - begin)
    stop(client)
    print("fab-cfg lsp, formatting %d lines laid out anew: %.1f ms (median; %.1f to %.1f), "
          "%d edit; goal: within 50 ms" % (len(lines), statistics.median(times) * 1000,
                                           min(times) * 1000, max(times) * 1000,
                                           len(answer.get("result") or [])))


def burst(tool, lines, changes):
    client, uri = start(tool, "\r\n".join(lines) + "\r\n")
    data = b""
    for n in range(changes):
        body = json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange",
                           "params": change(uri, n + 2, 1 + n % (len(lines) - 1))}).encode()
        data += b"Content-Length: %d\r\n\r\n" % len(body) + body
    begin = time.perf_counter()
    writer = threading.Thread(target=client.write, args=(data,))
    writer.start()
    client.request("textDocument/foldingRange", {"textDocument": {"uri": uri}})
    writer.join()
    took = time.perf_counter() - begin
    published = sum(1 for m in client.pending if m.get("method") == "textDocument/publishDiagnostics")
    stop(client)
    print("fab-cfg lsp, a burst of %d one-line changes of %d lines sent at once: answered after "
          "%.2f s, %d diagnostics published meanwhile" % (changes, len(lines), took, published))


def main():
    tool, changes = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 50
    plain = []
    for module in range(100):
        plain.append("[FAB%04d]" % module)
        plain += ["\t:%d:param_%d=%d # value" % (i % 256, i, i * 7) for i in range(99)]
    measure(tool, "plain", plain, changes, False)
    warned = ["[FAB0001]"] + ["\t:%d:p= 0x10 # value" % (i % 256) for i in range(9999)]
    measure(tool, "a warning or two on every line", warned, max(changes // 5, 3), False)
    large = []
    for module in range(1000):
        large.append("[FAB%04d]" % module)
        large += ["\t:%d:param_%d=%d # value" % (i % 256, i, i * 7) for i in range(99)]
    measure(tool, "the last line of a large file", large, max(changes // 5, 3), True)
    formatting(tool, plain, max(changes // 5, 3))
    burst(tool, warned, 50000)


if __name__ == "__main__":
    main()
