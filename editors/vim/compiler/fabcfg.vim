" Vim compiler file: fab-cfg check, whose diagnostics the quickfix list takes
" as a compiler's. The lines it echoes are never taken for locations.
if exists("current_compiler")
  finish
endif
let current_compiler = "fabcfg"
if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif
" The file's name quoted for the shell (%:S): a name with blanks is one file.
CompilerSet makeprg=fab-cfg\ check\ --color=never\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %tote:\ %m,
      \%f:\ %trror:\ %m,%f:\ %tarning:\ %m,%f:\ %tote:\ %m,%-G%.%#
