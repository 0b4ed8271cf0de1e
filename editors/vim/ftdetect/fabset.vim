" fab-set settings files: by name, or a .txt file whose first lines hold a
" module header such as [FAB0001]. The file type is set to fabset once:
" Settings.txt matches both, and a second FileType would start a second
" language server.
autocmd BufRead,BufNewFile Settings.txt,settings.txt,*.fabset set filetype=fabset
autocmd BufRead *.txt
      \ if &filetype !=# 'fabset' && join(getline(1, 30), "\n") =~? '\(^\|\n\)\s*\[FAB\x\{4}\]' |
      \   set filetype=fabset |
      \ endif
