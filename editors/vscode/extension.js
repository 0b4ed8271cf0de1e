// Starts fab-cfg lsp for fab-set settings files and hands it the settings.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function settings() {
  const configuration = vscode.workspace.getConfiguration("fabCfg");
  return {
    noWarn: configuration.get("noWarn"),
    werror: configuration.get("werror"),
    outputDir: configuration.get("outputDir"),
  };
}

exports.activate = function activate(context) {
  const command = vscode.workspace.getConfiguration("fabCfg").get("path") || "fab-cfg";
  client = new LanguageClient(
    "fab-cfg",
    "fab-cfg",
    { command, args: ["lsp"] },
    { documentSelector: [{ language: "fabset" }], initializationOptions: settings() },
  );
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration("fabCfg")) {
        client.sendNotification("workspace/didChangeConfiguration", {
          settings: { "fab-cfg": settings() },
        });
      }
    }),
  );
  return client.start();
};

exports.deactivate = function deactivate() {
  return client ? client.stop() : undefined;
};
