// The floor of a first run into an empty directory: it makes the files that
// a run makes, of the same sizes, the same safe way, and does nothing else.
// Each file is written to a new temporary file beside it and moved over its
// name in one step, as fab-set does.
//
//   create_floor MANIFEST
//
// MANIFEST holds one "NAME SIZE" line a file; the files are made in the
// working directory. Their bytes are zeros: what they are costs nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: create_floor MANIFEST\n", stderr);
    return 64;
  }
  std::FILE* manifest = std::fopen(argv[1], "r");
  if (manifest == NULL) return 66;
  static char zeros[1 << 20];
  char name[256], temporary[300];
  long size;
  int serial = 0;
  while (std::fscanf(manifest, "%255s %ld", name, &size) == 2) {
    std::snprintf(temporary, sizeof temporary, ".floor-%d-%d.tmp", static_cast<int>(getpid()), ++serial);
    int file = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) return 73;
    while (size > 0) {
      const long chunk = size < static_cast<long>(sizeof zeros) ? size : static_cast<long>(sizeof zeros);
      if (write(file, zeros, static_cast<std::size_t>(chunk)) != chunk) return 74;
      size -= chunk;
    }
    if (close(file) != 0 || rename(temporary, name) != 0) return 74;
  }
  std::fclose(manifest);
  return 0;
}
