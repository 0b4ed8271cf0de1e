ln -s /dev/full fab9021.inc
