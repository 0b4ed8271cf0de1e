mkdir .fab-set.tmp
printf "half a CFG" > .fab-set.tmp/4242-1.tmp
printf "" > .fab-set.tmp/4242-2.tmp
