// The line index of the readings that read lines side by side (AVX2 eight
// at a time, AVX-512 sixteen): the bytes ahead are marked a 64-byte word at a
// time (line ends, a bit a byte), and the lines' starts listed as each word
// is marked, so that no line waits for the one before it to be read: a
// line's end is found from the next line's start.
//
// Each such reading's file includes this once, after defining
// FABSET_LINES_TARGET as its target attribute, and gives the templates a
// Level with
//   static WordEnds wordEnds(const char* p);  // the CRs and LFs of p[0..63]
// so that everything here is compiled for its processor and inlined there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/parameter_fast_path_reading.h"

#if !defined(FABSET_LINES_TARGET)
#error "define FABSET_LINES_TARGET, the reading's target attribute, first"
#endif

namespace fabset::compiler::fastpath {
// Each reading's own copy, compiled for its processor.
namespace {

// The CRs and the LFs of 64 bytes, a bit a byte.
struct WordEnds {
  std::uint64_t crs, lfs;
};

// The marks of the bytes from a line's start on: the line ends, a bit a
// byte, and the starts of the lines (the byte after an LF, or after a CR
// that no LF follows) in order. At most kMarkedWords words and
// kMarkedStarts starts from one base; then marking starts anew at the line
// the reading has come to.
constexpr unsigned kMarkedWords = 128;
constexpr unsigned kMarkedStarts = 384;

struct Marks {
  const char* base = nullptr;
  unsigned words = 0;      // words marked from base
  unsigned wordsRoom = 0;  // words that may be marked: all their bytes may be read
  unsigned found = 0;      // starts found
  std::uint64_t crBefore = 0, lfBefore = 0;  // the last byte marked was a CR, an LF
  alignas(64) std::uint64_t ends[kMarkedWords + 1];
  // From base, in order; the first is base's own, a line's start.
  alignas(64) std::uint32_t starts[kMarkedStarts];
};

// Starts marking anew at `base`, a line's start; the lines starting before
// `limit` may be read kFastPathWindow bytes past it.
FABSET_LINES_TARGET FABSET_ALWAYS_INLINE void restartMarks(Marks& marks, const char* base,
                                                           const char* limit) {
  marks.base = base;
  marks.words = 0;
  const auto room = static_cast<std::size_t>(limit - base) / 64 + 1;
  marks.wordsRoom = room < kMarkedWords ? static_cast<unsigned>(room) : kMarkedWords;
  marks.found = 1;
  marks.starts[0] = 0;
  marks.crBefore = marks.lfBefore = 0;
  marks.ends[0] = 0;
}

// Marks the next word and adds the starts in it (kMarkedStarts must have
// room for 64 more).
template <class Level>
FABSET_LINES_TARGET FABSET_ALWAYS_INLINE void markWord(Marks& marks) {
  const unsigned word = marks.words;
  const WordEnds found = Level::wordEnds(marks.base + 64 * word);
  marks.ends[word] = found.crs | found.lfs;
  // The word after is read with this one (bitsFrom): nothing marked there.
  marks.ends[word + 1] = 0;
  std::uint64_t starts =
      (found.lfs << 1 | marks.lfBefore) | ((found.crs << 1 | marks.crBefore) & ~found.lfs);
  marks.crBefore = found.crs >> 63;
  marks.lfBefore = found.lfs >> 63;
  // Four positions whatever the word holds (mostly two or three), more only
  // for a word of short lines.
  const auto count = static_cast<unsigned>(__builtin_popcountll(starts));
  std::uint32_t* const out = marks.starts + marks.found;
  const std::uint32_t at = 64 * word;
#pragma GCC unroll 4
  for (unsigned i = 0; i < 4; ++i) {
    out[i] = at + static_cast<std::uint32_t>(_tzcnt_u64(starts));
    starts = _blsr_u64(starts);
  }
  for (unsigned i = 4; i < count; ++i) {
    out[i] = at + static_cast<std::uint32_t>(__builtin_ctzll(starts));
    starts &= starts - 1;
  }
  marks.found += count;
  marks.words = word + 1;
}

// Marks the bytes ahead until the starts of the `wanted` lines from `line`
// on are known, or the marks reach as far as they may. Returns false when
// one base holds no more marks and lines were read from them: the caller
// marks anew from the line it has come to.
template <class Level>
FABSET_LINES_TARGET FABSET_ALWAYS_INLINE bool markAhead(Marks& marks, unsigned line,
                                                        unsigned wanted) {
  while (marks.found < wanted && marks.words < marks.wordsRoom &&
         marks.found + 64 <= kMarkedStarts) {
    markWord<Level>(marks);
  }
  return !(marks.found < wanted && line > 0 &&
           (marks.words == kMarkedWords || marks.found + 64 > kMarkedStarts));
}

// The 64 bits of `words` from bit `at` on; the word after the one that
// holds bit `at` is read.
FABSET_LINES_TARGET FABSET_ALWAYS_INLINE std::uint64_t bitsFrom(const std::uint64_t* words,
                                                                unsigned at) {
  const unsigned word = at / 64, bit = at % 64;
  return words[word] >> bit | (words[word + 1] << 1) << (63 - bit);
}

// Lines listed one by one, near the end of the bytes that may be read or of
// those marked: from the marks while they reach, then from each line's own
// bytes. Where each starts (from the base), where its terminator starts and
// its length with it.
template <unsigned kLanes>
struct LinesListed {
  unsigned count = 0;
  const char* after = nullptr;  // the byte after the last line listed
  alignas(64) std::uint32_t starts[kLanes];
  alignas(64) std::uint32_t ends[kLanes];
  alignas(64) std::uint32_t lengths[kLanes];
};

// Lists at most `most` lines from `p`, the line `line` of the marks, that
// start before `limit`, up to one whose end is not within its window.
// Lanes past the last line start at the base and end at 0.
template <class Level, unsigned kLanes>
FABSET_LINES_TARGET FABSET_ALWAYS_INLINE void listLineByLine(const Marks& marks, unsigned line,
                                                             std::size_t most, const char* p,
                                                             const char* limit,
                                                             LinesListed<kLanes>& listed) {
  const char* const base = marks.base;
  for (unsigned i = 0; i < kLanes; ++i) listed.starts[i] = listed.ends[i] = listed.lengths[i] = 0;
  const char* at = p;
  unsigned count = 0;
  for (; count < most && at < limit; ++count) {
    const unsigned index = line + count;
    unsigned lineEnd;
    const char* next;
    if (index + 1 < marks.found) {
      const std::uint64_t lineEnds = bitsFrom(marks.ends, marks.starts[index]);
      if (lineEnds == 0) break;
      lineEnd = static_cast<unsigned>(__builtin_ctzll(lineEnds));
      next = base + marks.starts[index + 1];
    } else {
      const WordEnds window = Level::wordEnds(at);
      const std::uint64_t lineEnds = window.crs | window.lfs;
      if (lineEnds == 0) break;
      lineEnd = static_cast<unsigned>(__builtin_ctzll(lineEnds));
      next = at + withTerminator(at, lineEnd);
    }
    listed.starts[count] = static_cast<std::uint32_t>(at - base);
    listed.ends[count] = lineEnd;
    listed.lengths[count] = static_cast<std::uint32_t>(next - at);
    at = next;
  }
  listed.count = count;
  listed.after = at;
}

}  // namespace
}  // namespace fabset::compiler::fastpath
