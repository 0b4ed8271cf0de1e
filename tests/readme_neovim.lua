-- The README's Neovim snippet, as it stands there, in a headless Neovim:
-- two settings files of one folder get one server between them, and their
-- diagnostics.
--   nvim --headless --clean -c "lua FAB_CFG='...' EDITORS='...' WORK='...'" -c "luafile readme_neovim.lua"
local failed, passed = 0, 0
local function check(condition, what)
  if condition then
    passed = passed + 1
  else
    failed = failed + 1
    io.stdout:write("FAIL: " .. what .. "\n")
  end
end

-- The snippet: the indented block after its marker in the README, with the
-- install path of the editor files made this tree's (the one difference
-- from what a user copies).
local readme = io.open(EDITORS .. "/../README.md"):read("*a")
local lines, state = {}, "before"
for line in readme:gmatch("([^\n]*)\n") do
  if state == "before" and line:find("<!%-%- snippet: neovim %-%->") then
    state = "marker"
  elseif state == "marker" and line ~= "" then
    state = "inside"
  end
  if state == "inside" then
    if line == "" then break end
    table.insert(lines, (line:gsub("^      ", ""):gsub("/usr/share/fab%-set/editors", EDITORS)))
  end
end
check(#lines > 0, "the README has no Neovim snippet")

vim.env.PATH = vim.fn.fnamemodify(FAB_CFG, ":h") .. ":" .. vim.env.PATH
vim.cmd("filetype off")
local run, why = load(table.concat(lines, "\n"))
check(run ~= nil, "the snippet does not load: " .. tostring(why))
if run then run() end

for _, name in ipairs({ "Settings.txt", "panel.fabset" }) do
  local file = io.open(WORK .. "/" .. name, "wb")
  file:write("[FAB0001]\r\n:2:mask= 0x1F\r\n")
  file:close()
end
vim.cmd("edit " .. WORK .. "/Settings.txt")
local first = vim.api.nvim_get_current_buf()
vim.cmd("edit " .. WORK .. "/panel.fabset")
local second = vim.api.nvim_get_current_buf()
for _, buffer in ipairs({ first, second }) do
  vim.wait(10000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
  local got = vim.diagnostic.get(buffer)
  check(#got == 1 and got[1].lnum == 1, "diagnostics of buffer " .. buffer .. ": " .. #got)
end
-- The snippet's keys: K hovers, <leader>ca offers the code actions.
for _, key in ipairs({ "K", "<leader>ca", "]d" }) do
  local mapped = vim.fn.maparg(vim.api.nvim_replace_termcodes(key, true, true, true), "n", false, true)
  check(mapped and mapped.buffer == 1, "the key " .. key .. " is not mapped in the buffer")
end
local hover = vim.lsp.buf_request_sync(second, "textDocument/hover",
  { textDocument = { uri = vim.uri_from_bufnr(second) }, position = { line = 1, character = 3 } },
  5000)
local text = ""
for _, answer in pairs(hover or {}) do
  if answer.result then text = answer.result.contents.value end
end
check(text:find("00 00 00 02", 1, true), "hover through the snippet's client: " .. text)
local clients = vim.lsp.get_active_clients()
check(#clients == 1, "servers started: " .. #clients)
for _, client in ipairs(clients) do client.stop() end
vim.wait(2000, function() return #vim.lsp.get_active_clients() == 0 end, 20)

io.stdout:write(string.format("%d passed, %d failed\n", passed, failed))
vim.cmd(failed == 0 and "qa!" or "cq")
