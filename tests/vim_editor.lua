-- The Vim files of editors/vim in a headless Neovim: file type detection by
-- name and by content, the syntax groups at a few places, and the compiler's
-- errorformat over fab-cfg check's real output (every diagnostic found,
-- no echoed line taken for a location).
--   nvim --headless --clean -c "lua FAB_CFG='...' EDITORS='...' WORK='...'" -c "luafile vim_editor.lua"
local failed = 0
local function fail(what)
  failed = failed + 1
  io.stdout:write("FAIL: " .. what .. "\n")
end

vim.opt.runtimepath:prepend(EDITORS .. "/vim")
vim.cmd("filetype off")
vim.cmd("filetype plugin on")
vim.cmd("syntax on")

local function write(name, lines)
  local file = io.open(WORK .. "/" .. name, "wb")
  file:write(table.concat(lines, "\r\n") .. "\r\n")
  file:close()
end

write("Settings.txt", {
  "# a comment",
  "[FAB0001]",
  "\t:1:speed=100 # fast",
  "[FAB01]",
  ":300:x=1",
  ":2:y",
})
write("other.txt", { "some words", "[FAB0002]", ":1:a=1" })
write("prose.txt", { "just prose" })

vim.cmd("edit " .. WORK .. "/Settings.txt")
if vim.bo.filetype ~= "fabset" then fail("Settings.txt has filetype " .. vim.bo.filetype) end
local function group(line, column)
  return vim.fn.synIDattr(vim.fn.synID(line, column, 1), "name")
end
-- line, column (1-based, bytes), syntax group
local places = {
  { 1, 3, "fabsetComment" },
  { 2, 2, "fabsetHeader" },
  { 3, 3, "fabsetTag" },
  { 3, 6, "fabsetName" },
  { 3, 12, "fabsetValue" },
  { 3, 16, "fabsetTrailingComment" },
  { 4, 2, "fabsetIgnoredHeader" },
}
for _, place in ipairs(places) do
  local got = group(place[1], place[2])
  if got ~= place[3] then
    fail(string.format("line %d column %d: %s, not %s", place[1], place[2], got, place[3]))
  end
end

vim.cmd("edit " .. WORK .. "/other.txt")
if vim.bo.filetype ~= "fabset" then fail("a .txt file with a header: filetype " .. vim.bo.filetype) end
vim.cmd("edit " .. WORK .. "/prose.txt")
if vim.bo.filetype == "fabset" then fail("a .txt file of prose is taken for settings") end

-- The compiler: :make's errorformat over check's output.
vim.cmd("edit " .. WORK .. "/Settings.txt")
if vim.b.current_compiler ~= "fabcfg" then fail("the compiler is not fabcfg") end
local output = vim.fn.systemlist({ FAB_CFG, "check", "--color=never", WORK .. "/Settings.txt" })
vim.fn.setqflist({}, " ", { lines = output, efm = vim.bo.errorformat })
local found = {}
for _, item in ipairs(vim.fn.getqflist()) do
  if item.valid == 1 then
    table.insert(found, string.format("%d:%d:%s", item.lnum, item.col, item.type))
  end
end
local wanted = { "4:2:w", "5:2:e", "6:5:e" }
if table.concat(found, " ") ~= table.concat(wanted, " ") then
  fail("the quickfix list: " .. table.concat(found, " ") .. ", not " .. table.concat(wanted, " "))
end

-- The file type is set once: a second FileType would start a second server.
local fileTypes = 0
vim.api.nvim_create_autocmd("FileType", { pattern = "fabset", callback = function()
  fileTypes = fileTypes + 1
end })
vim.cmd("bwipeout! " .. vim.fn.fnameescape(WORK .. "/Settings.txt"))
vim.cmd("edit " .. WORK .. "/Settings.txt")
if fileTypes ~= 1 then fail("Settings.txt: FileType fabset " .. fileTypes .. " times") end

-- :make on a file whose name holds a blank: one file, its diagnostics.
write("my settings.txt", { "[FAB0001]", ":1:x" })
vim.env.PATH = vim.fn.fnamemodify(FAB_CFG, ":h") .. ":" .. vim.env.PATH
vim.cmd("edit " .. vim.fn.fnameescape(WORK .. "/my settings.txt"))
vim.cmd("silent make")
local made = {}
for _, item in ipairs(vim.fn.getqflist()) do
  if item.valid == 1 then
    table.insert(made, vim.fn.fnamemodify(vim.fn.bufname(item.bufnr), ":t") .. ":" .. item.lnum)
  end
end
if table.concat(made, " ") ~= "my settings.txt:2" then
  fail(":make on a name with a blank: " .. table.concat(made, " "))
end

io.stdout:write(string.format("%d passed, %d failed\n", #places + 7 - failed, failed))
vim.cmd(failed == 0 and "qa!" or "cq")
