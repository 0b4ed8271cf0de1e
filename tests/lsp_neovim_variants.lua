-- fab-cfg lsp with Neovim's own client, headless, over a folder of two
-- variants: the document's tag named otherwise in the file beside it is
-- told, with the other file's place; after ":" on a new line the module's
-- tags are offered by name; a tag's hover tells its name and value
-- elsewhere.
--   nvim --headless --clean -c "lua FAB_CFG='...' WORK='...'" -c "luafile lsp_neovim_variants.lua"
local failed, passed = 0, 0
local function check(condition, what)
  if condition then
    passed = passed + 1
  else
    failed = failed + 1
    io.stdout:write("FAIL: " .. what .. "\n")
  end
end

local function write(name, text)
  local file = io.open(WORK .. "/" .. name, "wb")
  file:write(text)
  file:close()
end
write("product-a.txt", "[FAB0001]\r\n:1:speed=100\r\n:3:mask=0x1F\r\n")
write("Settings.txt", "[FAB0001]\r\n:1:speed=120\r\n:3:speed=100\r\n")

local client_id = vim.lsp.start_client({ name = "fab-cfg", cmd = { FAB_CFG, "lsp" }, root_dir = WORK,
  flags = { debounce_text_changes = 10 } })
vim.cmd("edit " .. WORK .. "/Settings.txt")
local buffer = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buffer, client_id)
local client = vim.lsp.get_client_by_id(client_id)
local uri = vim.uri_from_bufnr(buffer)

local function mismatch()
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
    if code == "tag-name-mismatch" then return d end
  end
end
vim.wait(10000, function() return mismatch() ~= nil end, 20)
local told = mismatch()
check(told ~= nil and told.lnum == 2 and told.col == 3, "tag 3 named otherwise beside it")
local related = told and told.user_data and told.user_data.lsp and told.user_data.lsp.relatedInformation
check(related and related[1] and related[1].location.uri == vim.uri_from_fname(WORK .. "/product-a.txt"),
  "the other file's place: " .. vim.inspect(related))

-- Hover of the tag: its name and value in the other file.
local hover = client.request_sync("textDocument/hover",
  { textDocument = { uri = uri }, position = { line = 2, character = 2 } }, 5000, buffer)
local text = hover and hover.result and hover.result.contents.value or ""
check(text:find("*mask*", 1, true) and text:find("product-a.txt: 0x1F", 1, true),
  "hover elsewhere: " .. text)

-- A new parameter line: the module's tags offered after ":".
vim.api.nvim_buf_set_lines(buffer, 3, 3, false, { ":" })
vim.wait(300)
local answer = client.request_sync("textDocument/completion",
  { textDocument = { uri = uri }, position = { line = 3, character = 1 } }, 5000, buffer)
local labels = {}
for _, item in ipairs(answer and answer.result or {}) do labels[item.label] = item.insertText end
check(labels["3:mask"] == "3:mask=" and labels["1:speed"] == "1:speed=",
  "tags offered: " .. vim.inspect(labels))

client.stop()
vim.wait(5000, function() return client.is_stopped() end, 20)
check(client.is_stopped(), "the server stopped")
io.stdout:write(string.format("%d passed, %d failed\n", passed, failed))
vim.cmd(failed == 0 and "qa!" or "cq")
