-- fab-cfg lsp with a real client: Neovim's own, headless. It opens a
-- settings file, starts the server, reads back the diagnostics, a hover,
-- the symbols and the quick fixes, applies the preferred fix and sees the
-- diagnostics refresh, edits a line and sees a new error, and stops the
-- server cleanly.
--   nvim --headless --clean -c "lua FAB_CFG='...' WORK='...'" -c "luafile lsp_neovim.lua"
local failed, passed = 0, 0
local function check(condition, what)
  if condition then
    passed = passed + 1
  else
    failed = failed + 1
    io.stdout:write("FAIL: " .. what .. "\n")
  end
end
local function finish()
  io.stdout:write(string.format("%d passed, %d failed\n", passed, failed))
  vim.cmd(failed == 0 and "qa!" or "cq")
end

local file = io.open(WORK .. "/Settings.txt", "wb")
file:write("[FAB0001]\r\n:2:mask= 0x1F\r\n:300:x=1\r\n[FAB0010]\r\n:1:a=5\r\n")
file:close()

local client_id = vim.lsp.start_client({ name = "fab-cfg", cmd = { FAB_CFG, "lsp" }, root_dir = WORK,
  flags = { debounce_text_changes = 10 } })
vim.cmd("edit " .. WORK .. "/Settings.txt")
local buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buffer, client_id)
local client = vim.lsp.get_client_by_id(client_id)
local uri = vim.uri_from_bufnr(buffer)

local function codes()
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
    table.insert(list, string.format("%d:%d:%s", d.lnum, d.col, tostring(code)))
  end
  table.sort(list)
  return table.concat(list, " ")
end
local function waitFor(wanted)
  vim.wait(10000, function() return codes() == wanted end, 20)
  return codes()
end

-- fab-set stops at line 3: the lines after it get one faded hint.
local got = waitFor("1:8:blank-before-0x 2:1:tag-out-of-range 3:0:after-the-stop")
check(got == "1:8:blank-before-0x 2:1:tag-out-of-range 3:0:after-the-stop",
  "diagnostics on open: " .. got)

-- Hover: what the line becomes.
local hover = client.request_sync("textDocument/hover",
  { textDocument = { uri = uri }, position = { line = 1, character = 3 } }, 5000, buffer)
local text = hover and hover.result and hover.result.contents.value or ""
check(text:find("00 00 00 02", 1, true) and text:find("FAB0001.CFG", 1, true),
  "hover of :2:mask= 0x1F: " .. text)
hover = client.request_sync("textDocument/hover",
  { textDocument = { uri = uri }, position = { line = 3, character = 2 } }, 5000, buffer)
text = hover and hover.result and hover.result.contents.value or ""
-- After the line fab-set stops at, nothing is described as written.
check(text:find("fab-set stops at line 3, before this line", 1, true) and
  not text:find("FAB0010.CFG", 1, true), "hover of [FAB0010] after the stop: " .. text)

-- Symbols: one a module section, its records as children, up to the stop.
local symbols = client.request_sync("textDocument/documentSymbol", { textDocument = { uri = uri } },
  5000, buffer)
local names = {}
for _, symbol in ipairs(symbols and symbols.result or {}) do
  local details = {}
  for _, child in ipairs(symbol.children or {}) do table.insert(details, child.detail) end
  table.insert(names, symbol.name .. "(" .. table.concat(details, ",") .. ")")
end
-- Each record with its four bytes as the CFG file holds them.
check(table.concat(names, " ") == "FAB0001(00 00 00 02)",
  "symbols: " .. table.concat(names, " "))

-- Quick fixes for the blank before 0x: the preferred one makes the line
-- store the 0x value it says; the one that keeps the bytes is offered too.
local actions = client.request_sync("textDocument/codeAction", {
  textDocument = { uri = uri },
  range = { start = { line = 1, character = 0 }, ["end"] = { line = 1, character = 0 } },
  context = { diagnostics = {} },
}, 5000, buffer)
local preferred, titles = nil, {}
for _, action in ipairs(actions and actions.result or {}) do
  table.insert(titles, action.title)
  if action.isPreferred then preferred = action end
end
check(preferred and preferred.title ==
  "remove the blank before 0x (changes the record from 00 00 00 02 to 1F 00 00 02)",
  "the preferred fix stores what the line says: " .. table.concat(titles, " | "))
local keeping = false
for _, title in ipairs(titles) do
  if title == "write the value as 0 (keeps the CFG bytes as they are)" then keeping = true end
end
check(keeping, "a fix that keeps the bytes, titled so: " .. table.concat(titles, " | "))
if preferred then
  vim.lsp.util.apply_workspace_edit(preferred.edit, "utf-16")
  check(vim.api.nvim_buf_get_lines(buffer, 1, 2, false)[1] == ":2:mask=0x1F", "the fixed line")
  got = waitFor("2:1:tag-out-of-range 3:0:after-the-stop")
  check(got == "2:1:tag-out-of-range 3:0:after-the-stop", "diagnostics after the fix: " .. got)
end

-- An edit that breaks a line: a new error.
vim.api.nvim_buf_set_lines(buffer, 4, 5, false, { ":1:a" })
got = waitFor("2:1:tag-out-of-range 3:0:after-the-stop 4:4:no-equals")
check(got == "2:1:tag-out-of-range 3:0:after-the-stop 4:4:no-equals",
  "diagnostics after an edit: " .. got)

-- Stopped cleanly.
client.stop()
vim.wait(5000, function() return client.is_stopped() end, 20)
check(client.is_stopped(), "the server stopped")
finish()
