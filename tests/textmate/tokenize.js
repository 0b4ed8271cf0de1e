// Tokenises sample settings lines with the TextMate grammar through
// vscode-textmate and vscode-oniguruma, VS Code's own, and checks the scope
// at a few places of each.
//
//   node tokenize.js GRAMMAR.json
//
// Exits 77 when the two modules are not installed (npm install here).
const fs = require("fs");
const path = require("path");

let textmate, oniguruma;
try {
  textmate = require("vscode-textmate");
  oniguruma = require("vscode-oniguruma");
} catch (error) {
  console.log("skipped: vscode-textmate and vscode-oniguruma are not installed (npm install)");
  process.exit(77);
}

// [line, text at the place, scope wanted there]
const cases = [
  ["# a comment", "a comment", "comment.line.number-sign.fabset"],
  ["[FAB0001]", "FAB0001", "entity.name.section.module.fabset"],
  ["  [fab00a1]  # x", "fab00a1", "entity.name.section.module.fabset"],
  ["[FAB0001]  # x", "# x", "comment.other.ignored.fabset"],
  ["[FAB01]", "[FAB01]", "invalid.deprecated.header.fabset"],
  ["[ABC0001]", "ABC0001", "invalid.deprecated.header.fabset"],
  ["\t:1:speed=100", "1", "constant.numeric.tag.fabset"],
  ["\t:1:speed=100", "speed", "variable.other.name.fabset"],
  ["\t:1:speed=100", "100", "constant.numeric.value.fabset"],
  [":2:mask=0x1F # low bits", "0x1F ", "constant.numeric.value.fabset"],
  [":2:mask=0x1F # low bits", "# low bits", "comment.line.number-sign.fabset"],
  [":2:mask=0x1F # low bits", "=", "keyword.operator.assignment.fabset"],
];

async function main() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve("vscode-oniguruma")), "onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer);
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async () =>
      textmate.parseRawGrammar(fs.readFileSync(process.argv[2], "utf8"), process.argv[2]),
  });
  const grammar = await registry.loadGrammar("source.fabset");
  let failed = 0;
  for (const [line, part, scope] of cases) {
    const { tokens } = grammar.tokenizeLine(line, textmate.INITIAL);
    const at = line.indexOf(part);
    const token = tokens.find((t) => t.startIndex <= at && at < t.endIndex);
    if (!token || !token.scopes.includes(scope)) {
      console.log(`FAIL: "${line}" at "${part}": ${token ? token.scopes.join(" ") : "no token"}, not ${scope}`);
      failed++;
    }
  }
  console.log(`${cases.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log(`FAIL: ${error.stack}`);
  process.exit(1);
});
