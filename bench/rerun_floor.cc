// The floor of a rerun whose outputs are all in place and unchanged: it
// reads the settings file as a run does (64 KiB at a time) and opens, stats,
// reads and closes each output, and does nothing else: no parsing, no
// comparing.
//
//   rerun_floor SETTINGS MANIFEST
//
// MANIFEST holds one "NAME SIZE" line an output, in the working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: rerun_floor SETTINGS MANIFEST\n", stderr);
    return 64;
  }
  static char buffer[64 * 1024];
  const int settings = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (settings < 0) return 66;
  unsigned long total = 0;
  for (;;) {
    const ssize_t got = read(settings, buffer, sizeof buffer);
    if (got < 0) return 74;
    if (got == 0) break;
    total += static_cast<unsigned long>(buffer[0] + got);
  }
  close(settings);
  std::FILE* manifest = std::fopen(argv[2], "r");
  if (manifest == NULL) return 66;
  char name[256];
  long size;
  while (std::fscanf(manifest, "%255s %ld", name, &size) == 2) {
    const int file = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (file < 0 || fstat(file, &status) != 0) return 66;
    for (;;) {
      const ssize_t got = read(file, buffer, sizeof buffer);
      if (got < 0) return 74;
      if (got == 0) break;
      total += static_cast<unsigned long>(got);
    }
    close(file);
  }
  std::fclose(manifest);
  // What was read, so that no compiler leaves a read out.
  return total == 1 ? 1 : 0;
}
