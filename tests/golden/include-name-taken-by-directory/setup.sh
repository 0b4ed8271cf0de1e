mkdir fab9021.inc
