// The VS Code extension's own regular expressions, compiled as VS Code
// compiles them (JavaScript's RegExp): the language's firstLine, and the
// files it must and must not claim by their first line.
//
//   node manifest_patterns.js EXTENSION_DIR
"use strict";
const fs = require("fs");
const path = require("path");

const dir = process.argv[2];
const manifest = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8"));
let failed = false;
const fail = (what) => {
  console.log("FAIL: " + what);
  failed = true;
};

for (const language of manifest.contributes.languages) {
  if (!language.firstLine) continue;
  let pattern;
  try {
    pattern = new RegExp(language.firstLine);
  } catch (error) {
    fail(`firstLine of ${language.id} is no JavaScript regular expression: ${error.message}`);
    continue;
  }
  const bundled = fs
    .readFileSync(path.join(dir, "..", "..", "examples", "Settings.txt"), "utf8")
    .split(/\r\n|\r|\n/)[0];
  const claimed = ["[FAB0001]", "  [fab00a1] # the panel", "# fab-set settings of the panel",
                   "# module FAB0010", bundled];
  const left = ["hello", "# a shopping list", "[section]", "FAB0001"];
  for (const line of claimed) {
    if (!pattern.test(line)) fail(`firstLine does not claim ${JSON.stringify(line)}`);
  }
  for (const line of left) {
    if (pattern.test(line)) fail(`firstLine claims ${JSON.stringify(line)}`);
  }
}
// The client library needs at least the engine the manifest names.
const engine = manifest.engines.vscode.replace(/^\^/, "");
const needs = { "^9.": "1.82.0", "^8.": "1.67.0" };
for (const [library, least] of Object.entries(needs)) {
  if (manifest.dependencies["vscode-languageclient"].startsWith(library)) {
    const [a, b] = [engine, least].map((v) => v.split(".").map(Number));
    if (a[0] < b[0] || (a[0] === b[0] && a[1] < b[1])) {
      fail(`engines.vscode ${manifest.engines.vscode} is older than ${least}, which ` +
           `vscode-languageclient ${manifest.dependencies["vscode-languageclient"]} needs`);
    }
  }
}
if (!fs.existsSync(path.join(dir, "LICENSE"))) fail("the extension carries no LICENSE");
process.exit(failed ? 1 : 0);
