" Vim syntax file for fab-set settings files: comments, module headers (a
" header fab-set ignores looks different), and parameter lines
" ":tag:name=value # comment" with each part of its own.
if exists("b:current_syntax")
  finish
endif

syntax case match

" A comment: "#" first, after the indentation.
syntax match fabsetComment /^\s*#.*$/ contains=fabsetNoWarn
syntax match fabsetNoWarn /fab-cfg: no-warn=\S*/ contained

" A module header: "[", FAB and four hexadecimal digits (either case); what
" follows the seven characters is ignored by fab-set. Any other header
" changes nothing, and is shown as such.
syntax match fabsetIgnoredHeader /^\s*\[\%(\c\%(FAB\x\{4}\)\)\@!.*$/
syntax match fabsetHeader /^\s*\[\c\%(FAB\x\{4}\)/ nextgroup=fabsetHeaderRest
syntax match fabsetHeaderRest /.*$/ contained

" A parameter line, part by part.
syntax match fabsetParameterStart /^\s*:/ nextgroup=fabsetTag,fabsetTagEnd
syntax match fabsetTag /[^:=#]\+/ contained nextgroup=fabsetTagEnd
syntax match fabsetTagEnd /:/ contained nextgroup=fabsetName,fabsetEquals
syntax match fabsetName /[^=#]\+/ contained nextgroup=fabsetEquals
syntax match fabsetEquals /=/ contained nextgroup=fabsetValue,fabsetTrailingComment
syntax match fabsetValue /[^#]\+/ contained nextgroup=fabsetTrailingComment
syntax match fabsetTrailingComment /#.*$/ contained contains=fabsetNoWarn

highlight default link fabsetComment Comment
highlight default link fabsetNoWarn SpecialComment
highlight default link fabsetHeader Statement
highlight default link fabsetHeaderRest Comment
highlight default link fabsetIgnoredHeader WarningMsg
highlight default link fabsetParameterStart Delimiter
highlight default link fabsetTag Number
highlight default link fabsetTagEnd Delimiter
highlight default link fabsetName Identifier
highlight default link fabsetEquals Operator
highlight default link fabsetValue Constant
highlight default link fabsetTrailingComment Comment

let b:current_syntax = "fabset"
