// The names written after the tags, across the settings files checked
// together and across the sections of one module in a file: the name is
// never stored, but it is the only place the settings say what a tag means,
// so a tag written with another name elsewhere (tag-name-mismatch), or a
// name written at another tag (name-tag-mismatch), is a block copied to the
// wrong place.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "fabcfg/diagnostic.h"

namespace fabset::fabcfg {

// A file read for its names: where it comes from, and its text when it is
// an editor's.
struct NamedFile {
  std::string name;  // as diagnostics name it
  std::filesystem::path path;
  bool standardInput = false;
  const std::string* text = nullptr;
};

// A warning of a file: the diagnostic, placed on the name, with the places
// elsewhere as notes (Note::file naming another file).
struct NameWarning {
  std::size_t file = 0;  // an index into the files read
  Diagnostic diagnostic;
};

// Reads each of `files` by fab-set's own run, detached, up to where it
// stops, and returns the warnings of names that disagree. Each section of a
// module gives a tag the names written for it there, and a name the tags it
// is written at; a section whose names for a tag share none with those of
// the first section (in the order of the files, then of the lines) that has
// the tag is told at its first place in each file, with the first
// section's place as a note (tag-name-mismatch), and so is one whose tags
// for a name share none with the first's (name-tag-mismatch). A warning
// silenced by --no-warn (`silenced`) or by a comment on its line, or on a
// line of its own before it, is left out. Standard input, read once by its
// check, and files that cannot be read give nothing. Throws only for lack
// of memory.
std::vector<NameWarning> nameWarnings(const std::vector<NamedFile>& files,
                                      const std::set<std::string>& silenced);

}  // namespace fabset::fabcfg
