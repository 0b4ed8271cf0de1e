#!/usr/bin/env python3
"""A raw JSON-RPC client for `fab-cfg lsp`, for what an editor seldom asks.

  lsp_driver.py protocol FAB_CFG [EMULATOR...]
      position encodings, incremental changes, folding ranges, settings, the
      lifecycle and its exit statuses, and bad input of every kind; the
      server must answer as the protocol says, write nothing but framed
      messages and leave no file behind. EMULATOR (wine, say) runs FAB_CFG.
  lsp_driver.py variants FAB_CFG
      the settings files of a folder together: names that must agree, the
      tags offered after ":", what a tag is elsewhere.
  lsp_driver.py identity FAB_CFG CHECK_CASES
      every case of tests/check/ through `fab-cfg check --format=json` and
      through the server: the same diagnostics at the same characters.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


class Client:
    def __init__(self, command, cwd):
        self.process = subprocess.Popen(command + ["lsp"], cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0
        self.pending = []  # notifications read while waiting for a response

    def write(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def read(self, timeout=30):
        """One framed message; anything else on standard output fails."""
        header = b""
        deadline = time.time() + timeout
        while not header.endswith(b"\r\n\r\n"):
            byte = self.process.stdout.read(1)
            if not byte:
                raise EOFError("the server closed its output")
            header += byte
            if time.time() > deadline:
                raise TimeoutError("no message")
        lines = header.decode("ascii").split("\r\n")
        length = None
        for line in lines:
            if line.lower().startswith("content-length:"):
                length = int(line.split(":", 1)[1])
            elif line and not line.lower().startswith("content-type:"):
                raise ValueError("not a header line: %r" % line)
        body = self.process.stdout.read(length)
        return json.loads(body)

    def request(self, method, params=None):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params or {}})
        return self.response(self.next_id)

    def response(self, wanted):
        while True:
            message = self.read()
            if message.get("id") == wanted and "method" not in message:
                return message
            self.pending.append(message)

    def notify(self, method, params=None):
        self.send({"jsonrpc": "2.0", "method": method, "params": params or {}})

    def diagnostics(self, uri):
        """The next diagnostics published for `uri`."""
        while True:
            for i, message in enumerate(self.pending):
                if message.get("method") == "textDocument/publishDiagnostics" and \
                        message["params"]["uri"] == uri:
                    del self.pending[i]
                    return message["params"]["diagnostics"]
            self.pending.append(self.read())

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        return self.process.wait(timeout=30)


def uri_of(path):
    path = os.path.abspath(path).replace(os.sep, "/")
    return "file://" + ("" if path.startswith("/") else "/") + path


def open_document(client, uri, text):
    client.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "fabset", "version": 1, "text": text}})
    return client.diagnostics(uri)


def protocol(command):
    work = tempfile.mkdtemp()
    try:
        before = sorted(os.listdir(work))
        uri = uri_of(os.path.join(work, "S.txt"))

        # Before initialize, a request is refused and a notification ignored.
        client = Client(command, work)
        client.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "fabset", "version": 1, "text": ":1:x=1\n"}})
        answer = client.request("textDocument/hover", {
            "textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
        if answer.get("error", {}).get("code") != -32002:
            fail("a request before initialize: %r" % answer)
        # Bad input: no JSON, an unknown method, a header without length, a
        # body that is no UTF-8.
        client.write(b"Content-Length: 9\r\n\r\n{nonsense")
        answer = client.read()
        if answer.get("error", {}).get("code") != -32700 or answer.get("id") is not None:
            fail("malformed JSON: %r" % answer)
        client.write(b"X-Nothing: 1\r\n\r\n")
        client.write(b"Content-Length: 6\r\n\r\n\"\xff\xfe\"  ")
        answer = client.read()
        if answer.get("error", {}).get("code") != -32700:
            fail("a body that is no UTF-8: %r" % answer)
        # Nesting far deeper than any message: refused, and the server goes on.
        deep = b"[" * 1000000 + b"]" * 1000000
        client.write(b"Content-Length: %d\r\n\r\n" % len(deep) + deep)
        answer = client.read()
        if answer.get("error", {}).get("code") != -32600:
            fail("a message nested a million deep: %r" % answer)
        # A request nested too deep gets its error under its own id, which
        # its client waits for; the id may stand before or after the depth.
        for request_id, deep in [
                (77, b'{"jsonrpc":"2.0","id":77,"method":"x","params":' + b"[" * 300 + b"]" * 300 + b"}"),
                ("late", b'{"jsonrpc":"2.0","method":"x","params":{"a":' + b"[" * 300 + b"]" * 300 +
                 b'},"id":"late"}')]:
            client.write(b"Content-Length: %d\r\n\r\n" % len(deep) + deep)
            answer = client.read()
            if answer.get("error", {}).get("code") != -32600 or answer.get("id") != request_id:
                fail("a request nested 300 deep, id %r: %r" % (request_id, answer))
        init = client.request("initialize", {"capabilities": {
            "general": {"positionEncodings": ["utf-8", "utf-16"]}}})
        if init["result"]["capabilities"]["positionEncoding"] != "utf-8":
            fail("UTF-8 offered, not taken: %r" % init)
        client.notify("initialized")
        answer = client.request("workspace/noSuchThing")
        if answer.get("error", {}).get("code") != -32601:
            fail("an unknown method: %r" % answer)
        client.notify("$/noSuchNotification")
        # Columns in bytes: "\U0001F600" is four, so the value starts at 8.
        diagnostics = open_document(client, uri, "[FAB0001]\n:1:\U0001F600=12ab\n")
        got = [(d["range"]["start"]["character"], d["code"]) for d in diagnostics]
        if got != [(8, "trailing-text")]:
            fail("UTF-8 positions: %r" % got)
        client.request("shutdown")
        client.notify("exit")
        if client.close() != 0:
            fail("exit after shutdown: status not 0")

        # UTF-16 positions, incremental changes, folds, settings.
        client = Client(command, work)
        init = client.request("initialize", {"capabilities": {},
                                             "initializationOptions": {"noWarn": ["long-hex"]}})
        if init["result"]["capabilities"]["positionEncoding"] != "utf-16":
            fail("the default encoding: %r" % init)
        text = "[FAB0001]\r\n:1:\U0001F600=12ab\r\n:2:x=0x1234567\r\n[FAB0002]\r\n:3:y=1\r\n"
        diagnostics = open_document(client, uri, text)
        got = [(d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"])
               for d in diagnostics]
        if got != [(1, 6, "trailing-text")]:
            fail("UTF-16 positions, long-hex silenced: %r" % got)
        # Insert "=" into ":3:y=1" -> ":3:y==1" then break it: ":3:y1".
        client.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
            "contentChanges": [{"range": {"start": {"line": 4, "character": 4},
                                          "end": {"line": 4, "character": 5}}, "text": ""}]})
        diagnostics = client.diagnostics(uri)
        codes = [d["code"] for d in diagnostics]
        if "no-equals" not in codes:
            fail("an incremental change: %r" % codes)
        stops = [d for d in diagnostics if d.get("data", {}).get("stops")]
        if len(stops) != 1 or "status 65" not in stops[0]["message"]:
            fail("the error where fab-set stops: %r" % diagnostics)
        folds = client.request("textDocument/foldingRange", {"textDocument": {"uri": uri}})
        got = [(f["startLine"], f["endLine"]) for f in folds["result"]]
        if got != [(0, 2), (3, 4)]:
            fail("folding ranges: %r" % got)
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"noWarn": [], "werror": True}}})
        diagnostics = client.diagnostics(uri)
        warned = sorted((d["code"], d["severity"]) for d in diagnostics
                        if d["code"] in ("long-hex", "trailing-text"))
        if warned != [("long-hex", 1), ("trailing-text", 1)]:
            fail("settings changed (werror, nothing silenced): %r" % warned)
        # A large document: 100,000 lines.
        big = "[FAB0001]\n" + ":1:x=1\n" * 100000 + ":2:bad\n"
        diagnostics = open_document(client, uri_of(os.path.join(work, "big.txt")), big)
        if not any(d["code"] == "no-equals" and d["range"]["start"]["line"] == 100001
                   for d in diagnostics):
            fail("a large document: %r" % diagnostics[-1:])
        # A mistake typed on its last line gets its diagnostic.
        biguri = uri_of(os.path.join(work, "big.txt"))
        client.notify("textDocument/didChange", {"textDocument": {"uri": biguri, "version": 2},
            "contentChanges": [{"range": {"start": {"line": 100001, "character": 0},
                                          "end": {"line": 100001, "character": 7}},
                                "text": ":3:c= 0x10"}]})
        diagnostics = client.diagnostics(biguri)
        if ("blank-before-0x", 100001) not in [(d["code"], d["range"]["start"]["line"])
                                               for d in diagnostics]:
            fail("a mistake on the last line of a large document: %r" % diagnostics[-2:])
        # A burst of changes, sent at once, is checked at its last: far fewer
        # diagnostics than changes are published, and the last ones are the
        # last version's (each change added a blank before one value).
        bursturi = uri_of(os.path.join(work, "burst.txt"))
        open_document(client, bursturi, "[FAB0001]\n" + "".join(":%d:p=0x10\n" % i for i in range(200)))
        burst = b""
        for n in range(200):
            body = json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
                "textDocument": {"uri": bursturi, "version": n + 2},
                "contentChanges": [{"range": {"start": {"line": n + 1, "character": len(":%d:p=" % n)},
                                              "end": {"line": n + 1, "character": len(":%d:p=" % n)}},
                                    "text": " "}]}}).encode()
            burst += b"Content-Length: %d\r\n\r\n" % len(body) + body
        client.write(burst)
        answer = client.request("textDocument/foldingRange", {"textDocument": {"uri": bursturi}})
        published = [m for m in client.pending if m.get("method") == "textDocument/publishDiagnostics"
                     and m["params"]["uri"] == bursturi]
        if "result" not in answer or len(published) > 20:
            fail("a burst of 200 changes: %d diagnostics published" % len(published))
        while True:
            diagnostics = client.diagnostics(bursturi)
            if not any(m.get("method") == "textDocument/publishDiagnostics" and
                       m["params"]["uri"] == bursturi for m in client.pending):
                break
        blanks = sum(1 for d in diagnostics if d["code"] == "blank-before-0x")
        if blanks != 200:
            fail("the last diagnostics of a burst: %d blanks before 0x" % blanks)
        # Every diagnostic reaches the editor: 60 of one kind, none counted away.
        busy = "[FAB0001]\n" + "".join(":%d:p= 0x10\n" % i for i in range(60))
        diagnostics = open_document(client, uri_of(os.path.join(work, "busy.txt")), busy)
        lines = sorted(d["range"]["start"]["line"] for d in diagnostics
                       if d["code"] == "blank-before-0x")
        if lines != list(range(1, 61)):
            fail("60 warnings of one kind: %r" % lines)
        # outputDir: the outputs are judged where the build writes them.
        built = os.path.join(work, "built")
        os.makedirs(os.path.join(built, "FAB0003.CFG"))
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"outputDir": built}}})
        diagnostics = open_document(client, uri_of(os.path.join(work, "three.txt")),
                                    "[FAB0003]\n:1:x=1\n")
        if not any(d["code"] == "output-blocked" for d in diagnostics):
            fail("outputDir: %r" % diagnostics)
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"outputDir": ""}}})
        os.rmdir(os.path.join(built, "FAB0003.CFG"))
        os.rmdir(built)
        # Quick fixes: did you mean a module of the file, the line made one
        # fab-set reads, and titles that claim no change they do not make.
        fixuri = uri_of(os.path.join(work, "fix.txt"))
        open_document(client, fixuri, "[FAB0001]\n:1:a=1\n[FAB0O02]\n(FAB0001)\n[FAB0002]\n")
        titles = {}
        for line in (2, 3):
            answer = client.request("textDocument/codeAction", {
                "textDocument": {"uri": fixuri},
                "range": {"start": {"line": line, "character": 0},
                          "end": {"line": line, "character": 0}},
                "context": {"diagnostics": []}})
            titles[line] = [(a["title"], a.get("isPreferred")) for a in answer["result"]]
        if ("did you mean [FAB0002]? (a header of FAB0002)", False) not in titles[2]:
            fail("did you mean: %r" % titles[2])
        if ("silence [not-a-module] on this line (keeps the configuration as it is)",
                False) not in titles[2]:
            fail("silencing a header: %r" % titles[2])
        if ("make it a line fab-set reads (a header of FAB0001)", True) not in titles[3]:
            fail("a header in round brackets: %r" % titles[3])
        # A lone CR: its preferred fix ends the line as the others end, for
        # the whole text (an editor that keeps a lone CR inside a line can
        # apply no narrower edit); the message names the file's line end
        # from the file on disk, as an editor sends a CR LF file with LF.
        crpath = os.path.join(work, "cr.txt")
        with open(crpath, "wb") as f:
            f.write(b"[FAB0001]\r\n# old value\r:1:a=5\r\n:2:b=6\r\n")
        cruri = uri_of(crpath)
        diagnostics = open_document(client, cruri, "[FAB0001]\n# old value\r:1:a=5\n:2:b=6\n")
        lone = [d for d in diagnostics if d["code"] == "lone-cr"]
        if len(lone) != 1 or "other lines end with CR LF" not in lone[0]["message"] or \
                "end it with CR LF" not in lone[0]["message"]:
            fail("the lone CR's message in an editor's LF text: %r" % lone)
        answer = client.request("textDocument/codeAction", {
            "textDocument": {"uri": cruri},
            "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}},
            "context": {"diagnostics": []}})
        preferred = [a for a in answer["result"] if a.get("isPreferred")]
        edits = preferred[0]["edit"]["changes"][cruri] if preferred else []
        if len(preferred) != 1 or not preferred[0]["title"].startswith("end line 2 as the other") or \
                edits[0]["newText"] != "[FAB0001]\n# old value\n:1:a=5\n:2:b=6\n":
            fail("the lone CR's fix: %r" % preferred)
        client.notify("textDocument/didChange", {"textDocument": {"uri": cruri, "version": 2},
                                                   "contentChanges": [{"text": edits[0]["newText"]}]})
        if any(d["code"] == "lone-cr" for d in client.diagnostics(cruri)):
            fail("the lone CR's fix leaves its warning")
        os.remove(crpath)  # the test's own, not the server's
        # A byte-order mark the editor shows: its fix removes it.
        bomuri = uri_of(os.path.join(work, "bom.txt"))
        open_document(client, bomuri, "\ufeff[FAB0001]\n:1:a=5\n")
        answer = client.request("textDocument/codeAction", {
            "textDocument": {"uri": bomuri},
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
            "context": {"diagnostics": []}})
        preferred = [a for a in answer["result"] if a.get("isPreferred")]
        if len(preferred) != 1 or \
                preferred[0]["edit"]["changes"][bomuri][0]["newText"] != "[FAB0001]\n:1:a=5\n":
            fail("the byte-order mark's fix: %r" % answer["result"])
        # Inlay hints: each record's bytes and a header's CFG file and entry,
        # at the end of the line; a setting turns them off.
        hinturi = uri_of(os.path.join(work, "hints.txt"))
        open_document(client, hinturi, "# c\n[FAB0010]\n:1:a=100 # x\n:300:bad=1\n")
        whole = {"start": {"line": 0, "character": 0}, "end": {"line": 9, "character": 0}}
        answer = client.request("textDocument/inlayHint",
                                {"textDocument": {"uri": hinturi}, "range": whole})
        got = [(h["position"]["line"], h["position"]["character"], h["label"])
               for h in answer["result"]]
        if got != [(1, 9, "FAB0010.CFG 0x000A"), (2, 12, "64 00 00 01"),
                   (3, 10, "fab-set stops here (65)")]:
            fail("inlay hints: %r" % got)
        # Nothing after the line where fab-set stops is told as written: the
        # run over [FAB1E10] stops there, and FAB1E10.CFG stays empty.
        stopuri = uri_of(os.path.join(work, "stop.txt"))
        open_document(client, stopuri, "[FAB0001]\n:1:a=1\n[FAB1E10]\n:2:b=5\n")
        answer = client.request("textDocument/inlayHint",
                                {"textDocument": {"uri": stopuri}, "range": whole})
        got = [(h["position"]["line"], h["label"]) for h in answer["result"]]
        if got != [(0, "FAB0001.CFG 0x0001"), (1, "01 00 00 01"), (2, "fab-set stops here (65)")]:
            fail("inlay hints up to the stop: %r" % got)
        answer = client.request("textDocument/hover", {
            "textDocument": {"uri": stopuri}, "position": {"line": 3, "character": 1}})
        text = answer["result"]["contents"]["value"]
        if "stops at line 3" not in text or "05 00 00 02" in text:
            fail("hover after the stop: %r" % text)
        answer = client.request("textDocument/hover", {
            "textDocument": {"uri": stopuri}, "position": {"line": 2, "character": 1}})
        text = answer["result"]["contents"]["value"]
        if "FAB1E10.CFG**, which stays empty" not in text or "stops here" not in text:
            fail("hover of the header that stops the run: %r" % text)
        answer = client.request("textDocument/documentSymbol", {"textDocument": {"uri": stopuri}})
        got = [(s["name"], [c["detail"] for c in s["children"]]) for s in answer["result"]]
        if got != [("FAB0001", ["01 00 00 01"])]:
            fail("symbols up to the stop: %r" % got)
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"inlayHints": False}}})
        answer = client.request("textDocument/inlayHint",
                                {"textDocument": {"uri": hinturi}, "range": whole})
        if answer["result"] != []:
            fail("inlay hints turned off: %r" % answer)
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"inlayHints": True}}})
        # Completion of the warning names in a silencing comment, nowhere else.
        comp = uri_of(os.path.join(work, "comp.txt"))
        open_document(client, comp, "[FAB0001]\n:1:a=1 # fab-cfg: no-warn=\n:2:b=2\n")
        answer = client.request("textDocument/completion", {
            "textDocument": {"uri": comp}, "position": {"line": 1, "character": 26}})
        labels = [item["label"] for item in answer["result"]]
        if "long-hex" not in labels or "unknown-warning-name" in labels:
            fail("completion after no-warn=: %r" % labels)
        answer = client.request("textDocument/completion", {
            "textDocument": {"uri": comp}, "position": {"line": 2, "character": 3}})
        if answer["result"] != []:
            fail("completion elsewhere: %r" % answer)
        # Formatting, from fab-cfg format's code: the whole document, a range.
        fmturi = uri_of(os.path.join(work, "fmt.txt"))
        open_document(client, fmturi, "[FAB0001]\n   :1:a=1  \n:2:b= 0x10\n")
        answer = client.request("textDocument/formatting",
                                {"textDocument": {"uri": fmturi}, "options": {}})
        edits = answer["result"]
        if len(edits) != 1 or edits[0]["newText"] != "[FAB0001]\n\t:1:a=1\n\t:2:b= 0x10\n":
            fail("formatting: %r" % edits)
        answer = client.request("textDocument/rangeFormatting", {
            "textDocument": {"uri": fmturi}, "options": {},
            "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}}})
        if [(e["range"]["start"]["line"], e["newText"]) for e in answer["result"]] != [(1, "\t:1:a=1")]:
            fail("range formatting: %r" % answer)
        # Lines fab-set passes over are marked unnecessary, nothing else.
        diagnostics = open_document(client, uri_of(os.path.join(work, "prose.txt")),
                                    "some prose\n[FAB0001]\n:1:x=1\n")
        hints = [(d["range"]["start"]["line"], d.get("tags")) for d in diagnostics
                 if d["severity"] == 4]
        if hints != [(0, [1])]:
            fail("lines passed over: %r" % diagnostics)
        client.notify("exit")
        if client.close() != 1:
            fail("exit without shutdown: status not 1")

        # A message over the size taken is refused; the server goes on.
        client = Client(command, work)
        client.request("initialize", {"capabilities": {}})
        client.write(b"Content-Length: 300000000\r\n\r\n")
        chunk = b" " * (1 << 20)
        for _ in range(286):
            client.write(chunk)
        client.write(b" " * (300000000 - 286 * len(chunk)))
        answer = client.read()
        if "error" not in answer:
            fail("a message too large: %r" % answer)
        if "result" not in client.request("shutdown"):
            fail("the server did not go on after a message too large")
        client.notify("exit")
        client.close()

        if sorted(os.listdir(work)) != before:
            fail("the server left files: %r" % sorted(os.listdir(work)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_case(command, case, client):
    args_file = os.path.join(case, "args")
    args = open(args_file).read().split("\n") if os.path.exists(args_file) else []
    args = [a for a in args if a]
    files = [a for a in args if not a.startswith("--")]
    if len(files) > 1 or "-" in files or any(a.startswith("--echo") for a in args):
        return None
    settings = files[0] if files else "Settings.txt"
    work = tempfile.mkdtemp()
    try:
        if os.path.isdir(os.path.join(case, "input")):
            shutil.copytree(os.path.join(case, "input"), work, dirs_exist_ok=True)
        if os.path.exists(os.path.join(case, "setup.sh")):
            subprocess.run(["bash", os.path.join(case, "setup.sh")], cwd=work, check=True)
        path = os.path.join(work, settings)
        if not os.path.isfile(path):
            return None
        options = [a for a in args if a.startswith("--no-warn")]
        checked = subprocess.run(command + ["check", "--format=json"] + options + ["--", settings],
                                 cwd=work, stdout=subprocess.PIPE)
        document = json.loads(checked.stdout)[0]
        data = open(path, "rb").read()
        text = data.decode("utf-8", errors="surrogateescape")
        raw_lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")

        def character(line, column):
            if line <= 0:
                return 0
            prefix = raw_lines[line - 1][:max(column - 1, 0)]
            if line == 1 and data.startswith(b"\xef\xbb\xbf"):
                prefix = prefix[3:]
            return len(prefix.decode("utf-8", errors="replace").encode("utf-16-le")) // 2

        wanted = sorted((d["line"] - 1 if d["line"] > 0 else 0, character(d["line"], d["column"]),
                         d["name"], d["severity"]) for d in document["diagnostics"])
        settings_names = [o.split("=", 1)[1] for o in options]
        client.notify("workspace/didChangeConfiguration",
                      {"settings": {"fab-cfg": {"noWarn": settings_names, "werror": False}}})
        uri = uri_of(path)
        # The editor's text: what the file holds, a BOM left out (editors hide it).
        shown = text[1:] if text.startswith("\ufeff") else text
        client.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "fabset", "version": 1,
            "text": shown.encode("utf-8", errors="surrogateescape").decode("utf-8",
                                                                           errors="replace")}})
        served = client.diagnostics(uri)
        client.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
        client.diagnostics(uri)
        severity = {1: "error", 2: "warning"}
        got = sorted((d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"],
                      severity.get(d["severity"], "note")) for d in served if d["severity"] <= 2)
        if got != wanted:
            fail("%s: check %r, server %r" % (os.path.basename(case), wanted, got))
        return True
    finally:
        shutil.rmtree(work, ignore_errors=True)


def identity(command, cases):
    client = Client(command, tempfile.gettempdir())
    client.request("initialize", {"capabilities": {}})
    client.notify("initialized")
    compared = 0
    for name in sorted(os.listdir(cases)):
        if check_case(command, os.path.abspath(os.path.join(cases, name)), client):
            compared += 1
    client.request("shutdown")
    client.notify("exit")
    client.close()
    print("compared %d cases" % compared)
    if compared < 10:
        fail("too few cases compared")


def variants(command):
    """The settings files of a folder together: names that disagree with a
    file beside the document, told with the other file's place; the tags
    of the module offered after ":" with their names and values; a tag's
    names and values elsewhere in its hover; and an open file's text, not
    its bytes on disk, is what the others compare with."""
    work = tempfile.mkdtemp()
    try:
        a = os.path.join(work, "a.txt")
        with open(a, "w", newline="") as out:
            out.write("[FAB0001]\r\n:1:speed=100\r\n:3:mask=0x1F\r\n")
        with open(os.path.join(work, "notes.txt"), "w") as out:
            out.write("not settings: [FAB0001] is a header only at a line's start\n")
        b_uri = uri_of(os.path.join(work, "b.txt"))
        client = Client(command, work)
        client.request("initialize", {"capabilities": {}})
        client.notify("initialized")
        b_text = "[FAB0001]\n:1:speed=120\n:3:speed=100\n\n"
        told = open_document(client, b_uri, b_text)
        mismatches = [d for d in told if d.get("code") == "tag-name-mismatch"]
        if len(mismatches) != 1 or mismatches[0]["range"]["start"] != {"line": 2, "character": 3}:
            fail("the tag named otherwise beside it: %r" % told)
        else:
            related = mismatches[0].get("relatedInformation", [])
            if not related or related[0]["location"]["uri"] != uri_of(a) or \
                    related[0]["location"]["range"]["start"] != {"line": 2, "character": 3}:
                fail("the other file's place: %r" % related)
        # Completion after ":" on a new line of the section.
        client.notify("textDocument/didChange", {
            "textDocument": {"uri": b_uri, "version": 2},
            "contentChanges": [{"text": b_text + ":"}]})
        client.diagnostics(b_uri)
        answer = client.request("textDocument/completion", {
            "textDocument": {"uri": b_uri}, "position": {"line": 4, "character": 1}})
        items = answer.get("result") or []
        labels = [item["label"] for item in items]
        if "3:mask" not in labels or "1:speed" not in labels:
            fail("tags offered after \":\": %r" % labels)
        three = [item for item in items if item["label"] == "3:mask"]
        if three and ("a.txt: 0x1F" not in three[0]["documentation"]["value"] or
                      three[0].get("insertText") != "3:mask="):
            fail("the tag's values and text: %r" % three[0])
        # Hover: what the file beside it says of the tag.
        answer = client.request("textDocument/hover", {
            "textDocument": {"uri": b_uri}, "position": {"line": 2, "character": 2}})
        value = (answer.get("result") or {}).get("contents", {}).get("value", "")
        if "Elsewhere" not in value or "*mask*" not in value or "a.txt: 0x1F" not in value:
            fail("the hover of a tag named otherwise elsewhere: %r" % value)
        # a.txt opened and changed in the editor: b compares with its text.
        a_uri = uri_of(a)
        open_document(client, a_uri, "[FAB0001]\r\n:1:speed=100\r\n:3:mask=0x1F\r\n")
        client.diagnostics(b_uri)  # published again as a opened
        client.notify("textDocument/didChange", {
            "textDocument": {"uri": a_uri, "version": 2},
            "contentChanges": [{"text": "[FAB0001]\r\n:1:speed=100\r\n:3:speed=0x1F\r\n"}]})
        again = client.diagnostics(b_uri)
        if any(d.get("code") == "tag-name-mismatch" for d in again):
            fail("b still compared with a's bytes on disk: %r" % again)
        client.request("shutdown")
        client.notify("exit")
        client.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    mode, tool = sys.argv[1], sys.argv[2]
    if mode == "protocol":
        protocol(sys.argv[3:] + [tool])
    elif mode == "identity":
        identity([tool], sys.argv[3])
    elif mode == "variants":
        variants([tool])
    else:
        sys.exit(__doc__)
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
