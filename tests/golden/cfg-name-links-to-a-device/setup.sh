ln -s /dev/full FAB0001.CFG
