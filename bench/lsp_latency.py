#!/usr/bin/env python3
"""How soon fab-cfg lsp's diagnostics arrive after a change of a 10,000-line
and of a 100,000-line settings file (the last line changed in the large
one): the time from sending didChange to reading the published
diagnostics, over many changes; prints the median and the range of each.

  bench/lsp_latency.py FAB_CFG [CHANGES]
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import lsp_driver  # noqa: E402


def measure(tool, modules, changes, last_line):
    work = tempfile.mkdtemp()
    client = lsp_driver.Client([tool], work)
    client.request("initialize", {"capabilities": {}})
    client.notify("initialized")
    lines = []
    for module in range(modules):
        lines.append("[FAB%04d]" % module)
        lines += ["\t:%d:param_%d=%d # value" % (i % 256, i, i * 7) for i in range(99)]
    uri = lsp_driver.uri_of(os.path.join(work, "Settings.txt"))
    lsp_driver.open_document(client, uri, "\r\n".join(lines) + "\r\n")
    times = []
    for n in range(changes):
        line = len(lines) - 1 if last_line else 1 + (n * 37) % 9000
        start = time.perf_counter()
        client.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": n + 2},
            "contentChanges": [{"range": {"start": {"line": line, "character": 1},
                                          "end": {"line": line, "character": 1}},
                                "text": "1"}]})
        client.diagnostics(uri)
        times.append(time.perf_counter() - start)
    client.request("shutdown")
    client.notify("exit")
    client.close()
    print("fab-cfg lsp, %d lines, %d changes%s: diagnostics %.1f ms after a change (median; "
          "%.1f to %.1f ms); goal: within 50 ms" % (len(lines), changes,
          " of the last line" if last_line else "", statistics.median(times) * 1000,
          min(times) * 1000, max(times) * 1000))


def main():
    tool, changes = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 50
    measure(tool, 100, changes, False)
    measure(tool, 1000, max(changes // 5, 3), True)


if __name__ == "__main__":
    main()
