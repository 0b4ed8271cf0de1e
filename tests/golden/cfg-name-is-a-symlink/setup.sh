ln -s victim.bin FAB0001.CFG
