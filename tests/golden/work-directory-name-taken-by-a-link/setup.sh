ln -s elsewhere .fab-set.tmp
