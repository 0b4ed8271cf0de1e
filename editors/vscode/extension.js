// Starts fab-cfg lsp for fab-set settings files and hands it the settings;
// a change of the program's path starts it anew, any other a notification.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function settings() {
  const configuration = vscode.workspace.getConfiguration("fabCfg");
  return {
    noWarn: configuration.get("noWarn"),
    werror: configuration.get("werror"),
    outputDir: configuration.get("outputDir"),
    inlayHints: configuration.get("inlayHints"),
  };
}

function start() {
  const command = vscode.workspace.getConfiguration("fabCfg").get("path") || "fab-cfg";
  client = new LanguageClient(
    "fab-cfg",
    "fab-cfg",
    { command, args: ["lsp"] },
    { documentSelector: [{ language: "fabset" }], initializationOptions: settings() },
  );
  return client.start();
}

exports.activate = function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration("fabCfg.path")) {
        // Another program: the server is started anew, no reload needed.
        if (client) await client.stop();
        await start();
      } else if (event.affectsConfiguration("fabCfg")) {
        client.sendNotification("workspace/didChangeConfiguration", {
          settings: { "fab-cfg": settings() },
        });
      }
    }),
  );
  return start();
};

exports.deactivate = function deactivate() {
  return client ? client.stop() : undefined;
};
