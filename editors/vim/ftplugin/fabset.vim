" fab-set settings files: "#" comments, and fab-cfg check as the compiler
" (:make checks the file).
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=#\ %s comments=:#
compiler fabcfg
let b:undo_ftplugin = "setlocal commentstring< comments< makeprg< errorformat<"
