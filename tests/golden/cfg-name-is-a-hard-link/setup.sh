ln victim.bin FAB0001.CFG
