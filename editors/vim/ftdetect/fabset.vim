" fab-set settings files: by name, or a .txt file whose first lines hold a
" module header such as [FAB0001].
autocmd BufRead,BufNewFile Settings.txt,settings.txt,*.fabset set filetype=fabset
autocmd BufRead *.txt
      \ if join(getline(1, 30), "\n") =~? '\(^\|\n\)\s*\[FAB\x\{4}\]' | set filetype=fabset | endif
