printf "half a CFG" > .fab-set-4242-1.tmp
printf "" > .fab-set-4242-2.tmp
