/*
 * Holds the texts for what fab-cfg reports in two tables and looks them up by enumerator or by
 * name. The warnings are a compile-time array whose row number is the enumerator's value; the
 * errors have no enumerator and are a list built at the first call that needs it. Lookup by name
 * tries the warnings first, then the errors. Both tables are read-only once built and hold views
 * of string literals, so no text is copied. The UTF-16 example needs its sv suffix: without it the
 * view would end at the first zero byte, after "[".
 */
#include "fabcfg/warning_catalogue.h"

#include <string>

namespace fabset::fabcfg {

namespace {

using namespace std::string_view_literals;

// Every warning, in the order of the enum.
constexpr CatalogueEntry kWarnings[] = {
    {"bom", "a UTF-8 byte-order mark at the start of the file, before a header or parameter line",
     "\xEF\xBB\xBF[FAB0001]\n:1:a=5\n",
     "[FAB0001] with the mark before it, as some editors save it, then :1:a=5",
     "[FAB0001]\n:1:a=5\n", "FAB0001.CFG 05 00 00 01; list 0x0 0x0001", "",
     "save the file without the byte-order mark"},
    {"utf16", "a file saved as UTF-16",
     "[\0F\0A\0B\0000\0000\0000\0001\0]\0\r\0\n\0:\0001\0:\0a\0=\0005\0\r\0\n\0"sv,
     "[FAB0001] and :1:a=5 saved as UTF-16", "[FAB0001]\r\n:1:a=5\r\n",
     "FAB0001.CFG 05 00 00 01; list 0x0 0x0001", "", "save the file as UTF-8 or ASCII"},
    {"not-a-module",
     "a header that names no module of the family (FAB and four hexadecimal digits): the records "
     "below stay in the module before",
     "[FAB0001]\n:1:a=1\n[FAB01]\n:2:b=2\n", "", "[FAB0001]\n:1:a=1\n[FAB0002]\n:2:b=2\n",
     "FAB0001.CFG 01 00 00 01; FAB0002.CFG 02 00 00 02; list 0x0 0x0001 0x0002", "", ""},
    {"header-text-ignored",
     "text in a header that fab-set ignores: between the seven characters and ], or after ] (not a "
     "comment)",
     "[FAB00002]\n:1:a=5\n", "", "[FAB0002]\n:1:a=5\n", "FAB0002.CFG 05 00 00 01; list 0x0 0x0002",
     "", "a header of its seven characters, and any record on a line of its own"},
    {"header-unclosed", "a header without its ]", "[FAB0002\n:1:a=5\n", "", "[FAB0002]\n:1:a=5\n",
     "FAB0002.CFG 05 00 00 01; list 0x0 0x0002", "", ""},
    {"header-without-bracket",
     "a line that looks like a header but has no [: it is passed over, and the records below "
     "stay in the module before",
     "[FAB0001]\n:1:a=1\nFAB0003]\n:2:b=2\n", "", "[FAB0001]\n:1:a=1\n[FAB0003]\n:2:b=2\n",
     "FAB0001.CFG 01 00 00 01; FAB0003.CFG 02 00 00 02; list 0x0 0x0001 0x0003", "", ""},
    {"passed-over",
     "a line that looks like a header or parameter line but is passed over: other brackets, no "
     "first colon, or what is no text of one before [ or : (a bullet, a quoting mark, a control "
     "byte, a space other than the blank, an invisible character, a fullwidth form)",
     "[FAB0001]\n:1:a=1\n(FAB0005)\n:2:b=2\n", "", "[FAB0001]\n:1:a=1\n[FAB0005]\n:2:b=2\n",
     "FAB0001.CFG 01 00 00 01; FAB0005.CFG 02 00 00 02; list 0x0 0x0001 0x0005", "", ""},
    {"switch-back",
     "a module opened a second time: its file is written anew, and the records of its first "
     "section are lost",
     "[FAB0001]\n:1:a=1\n[FAB0002]\n:1:b=2\n[FAB0001]\n:2:c=3\n", "",
     "[FAB0001]\n:1:a=1\n:2:c=3\n[FAB0002]\n:1:b=2\n",
     "FAB0001.CFG 01 00 00 01, 03 00 00 02; FAB0002.CFG 02 00 00 01; list 0x0 0x0001 0x0002", "",
     "one section for each module"},
    {"same-list-entry",
     "two modules that give the same entry in the include file's module array: the framework "
     "cannot tell them apart",
     "[FAB0000]\n:1:a=1\n[FAB000A]\n:1:b=2\n", "", "[FAB0000]\n:1:a=1\n[FAB0010]\n:1:b=2\n",
     "FAB0000.CFG 01 00 00 01; FAB0010.CFG 02 00 00 01; list 0x0 0x0000 0x000A", "",
     "modules numbered with decimal digits"},
    {"odd-list-entry",
     "a module whose four digits hold a letter: the framework reads them as a decimal number",
     "[FAB01A0]\n:1:a=1\n", "", "[FAB0100]\n:1:a=1\n", "FAB0100.CFG 01 00 00 01; list 0x0 0x0064",
     "", "module numbers of decimal digits"},
    {"duplicate-tag", "a tag used twice in one module section", "[FAB0001]\n:1:a=1\n:1:b=2\n", "",
     "[FAB0001]\n:1:a=1\n:2:b=2\n", "FAB0001.CFG 01 00 00 01, 02 00 00 02; list 0x0 0x0001", "",
     "one tag for each parameter"},
    {"odd-tag", "a tag that is not a whole number from 0 to 255 as written, or no second :",
     "[FAB0001]\n:1.5:x=1\n", "", "[FAB0001]\n:2:x=1\n", "FAB0001.CFG 01 00 00 02; list 0x0 0x0001",
     "", ""},
    {"empty-value",
     "a value that stores 0 without saying so: empty, 0x or &H without digits, or # right after =",
     "[FAB0001]\n:1:a=\n", "", "[FAB0001]\n:1:a=0\n", "FAB0001.CFG 00 00 00 01; list 0x0 0x0001",
     "", ""},
    {"blank-before-0x", "a blank or tab before 0x: the value is then read as a decimal number, 0",
     "[FAB0001]\n:1:mask= 0x1F\n", "", "[FAB0001]\n:1:mask=0x1F\n",
     "FAB0001.CFG 1F 00 00 01; list 0x0 0x0001", "", ""},
    {"long-hex", "a 0x value of more than six digits whose dropped digits are not all zeros",
     "[FAB0001]\n:1:a=0x1234567\n", "", "[FAB0001]\n:1:a=0x234567\n",
     "FAB0001.CFG 67 45 23 01; list 0x0 0x0001", "", "at most six digits"},
    {"not-hex-digit",
     "a character after 0x that is no hexadecimal digit: the last six characters are read as pairs",
     "[FAB0001]\n:1:a=0x1Fh\n", "", "[FAB0001]\n:1:a=0x1F\n",
     "FAB0001.CFG 1F 00 00 01; list 0x0 0x0001", "", ""},
    {"trailing-text", "a value that goes on after its number, or is no number",
     "[FAB0001]\n:1:a=12ab\n", "", "[FAB0001]\n:1:a=12 # ab\n",
     "FAB0001.CFG 0C 00 00 01; list 0x0 0x0001", "", ""},
    {"blank-in-number", "blanks inside a number, which the reading ignores",
     "[FAB0001]\n:1:a=10 20\n", "", "[FAB0001]\n:1:a=1020\n",
     "FAB0001.CFG FC 03 00 01; list 0x0 0x0001", "", "one number"},
    {"exponent", "a D exponent, read as a power of ten", "[FAB0001]\n:1:a=1D3\n", "",
     "[FAB0001]\n:1:a=1000\n", "FAB0001.CFG E8 03 00 01; list 0x0 0x0001", "",
     "the number in full, or 0x and its digits if it is hexadecimal"},
    {"fraction",
     "a number that is no whole number as written (2.5, 5e-1), rounded to one (a half to the even "
     "one)",
     "[FAB0001]\n:1:a=2.5\n", "", "[FAB0001]\n:1:a=2\n", "FAB0001.CFG 02 00 00 01; list 0x0 0x0001",
     "", "a whole number"},
    {"beyond-24-bits", "a number outside the record's 24 bits, -8388608 to 16777215",
     "[FAB0001]\n:1:a=20000000\n", "", "[FAB0001]\n:1:a=2000000\n",
     "FAB0001.CFG 80 84 1E 01; list 0x0 0x0001", "", "a value from -8388608 to 16777215"},
    {"sixteen-bit-sign", "an &H or &O value read as a negative two's-complement number",
     "[FAB0001]\n:1:a=&HFFFF\n", "", "[FAB0001]\n:1:a=0xFFFF\n",
     "FAB0001.CFG FF FF 00 01; list 0x0 0x0001", "", ""},
    {"invisible-character",
     "an invisible format character in a tag or value (a word joiner copied from check's echo, a "
     "zero-width space)",
     "[FAB0001]\n:\u20601:b=5\n", "[FAB0001], then :1:b=5 with a word joiner after the first colon",
     "[FAB0001]\n:1:b=5\n", "FAB0001.CFG 05 00 00 01; list 0x0 0x0001", "",
     "the line typed again, or copied from the file"},
    {"lone-cr",
     "a lone CR between two lines in a file whose other lines end with CR LF or LF: grep, less, "
     "git diff and editors show the two as one",
     "[FAB0001]\r\n# old value\r:1:a=5\r\n:2:b=6\r\n",
     "# old value<CR>:1:a=5, where every other line ends with CR LF: the record hides in the "
     "comment",
     "[FAB0001]\r\n# old value\r\n:1:a=5\r\n:2:b=6\r\n",
     "FAB0001.CFG 05 00 00 01, 06 00 00 02; list 0x0 0x0001", "", "the file's usual line end"},
    {"tag-name-mismatch",
     "a module's tag written with another name in another settings file checked with it, or in "
     "another section of the module: the name is never stored, but it is the only place the "
     "settings say what the tag means",
     "[FAB0001]\n:3:mask=1\n[FAB0002]\n:1:a=1\n[FAB0001]\n:3:speed=1\n", "",
     "[FAB0001]\n:3:mask=1\n:4:speed=1\n[FAB0002]\n:1:a=1\n",
     "FAB0001.CFG 01 00 00 03, 01 00 00 04; FAB0002.CFG 01 00 00 01; list 0x0 0x0001 0x0002", "",
     "one name for each tag, in every file"},
    {"name-tag-mismatch",
     "a module's name written at another tag in another settings file checked with it, or in "
     "another section of the module: a block copied to the wrong tag",
     "[FAB0001]\n:3:speed=1\n[FAB0002]\n:1:a=1\n[FAB0001]\n:4:speed=1\n", "",
     "[FAB0001]\n:3:speed=1\n[FAB0002]\n:1:a=1\n",
     "FAB0001.CFG 01 00 00 03; FAB0002.CFG 01 00 00 01; list 0x0 0x0001 0x0002", "",
     "one tag for each name, in every file"},
    {"unknown-warning-name", "a # fab-cfg: no-warn= comment that names no warning: nothing is silenced",
     "[FAB0001]\n# fab-cfg: no-warn=trailing-txt\n:1:a=12ab\n", "",
     "[FAB0001]\n# fab-cfg: no-warn=trailing-text\n:1:a=12ab\n",
     "FAB0001.CFG 0C 00 00 01; list 0x0 0x0001", "", ""},
};
// The array takes its size from its rows, so a forgotten row makes it shorter and the build stops
// here; with a written bound the missing row would be an entry of empty texts. Only the number is
// checked, not the order: two rows exchanged still compile, and each warning then gets the other's
// name and texts. A new enumerator goes before kUnknownWarningName, from which kWarningCount is
// derived (26 + 1 = 27 now), with its row at the same place in the table.
static_assert(std::size(kWarnings) == kWarningCount);
// With 27 warnings the highest enumerator is 26, so five more fit before this stops the build. A
// 33rd would have the value 32, which has no place among bits 0 to 31; whatever keeps the silenced
// warnings as bits has to be widened before this limit is raised.
static_assert(kWarningCount <= 32, "silencing keeps a bit a warning");

}  // namespace

// The enumerator is the index: Warning::kUtf16 is 1 and gives the second row, "utf16". Nothing
// checks the range, so the argument must be one of the enumerators, not a number cast from
// elsewhere. The view returned points into a string literal and stays valid for the whole run.
std::string_view warningName(Warning warning) {
  return kWarnings[static_cast<std::size_t>(warning)].name;
}

// Indexes as warningName() does, with the same precondition: kEmptyValue is 12 and gives the row
// "empty-value". The reference is to the table's own row, so it can be kept without a copy.
const CatalogueEntry& warningEntry(Warning warning) {
  return kWarnings[static_cast<std::size_t>(warning)];
}

// Position i in the result is the name of the warning whose enumerator is i, since the names are
// taken in table order. The names of errors are not among them: an error stops fab-set and is not
// there to be silenced.
const std::vector<std::string_view>& warningNames() {
  // Built once, at the first call, and shared by all later ones; the language makes this
  // initialization safe when threads race to it. If memory runs out while it is built, the
  // exception reaches the caller and the next call tries again.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const CatalogueEntry& warning : kWarnings) all.push_back(warning.name);
    return all;
  }();
  return names;
}

// The whole name must match, case included: "trailing-text" finds its warning, "trailing-txt" and
// the empty name find nothing. Names have to be unique across both tables, because a warning with
// an error's name would hide the error here.
const CatalogueEntry* catalogueEntry(std::string_view name) {
  // The loop variable has to be a reference: the address returned is that of the table's row, and
  // with a copy it would point to an object gone at the return.
  for (const CatalogueEntry& entry : kWarnings) {
    if (entry.name == name) return &entry;
  }
  // Reached only when no warning has the name. This is the one step that can throw, as the first
  // call of errorEntries() allocates its list; a warning's name is found without it.
  for (const CatalogueEntry& entry : errorEntries()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Unlike the warnings, these rows are found by name alone, so their order matters only to callers
// that walk the list. The vector is const and never grows, which keeps the pointers that
// catalogueEntry() returns into it valid.
const std::vector<CatalogueEntry>& errorEntries() {
  // A row has either an `example` with `write` and `meant`, or, as the last three, only `shown`,
  // `stores` and `advice`, because no settings text brings about a full disk. In `meant` a record
  // is the value's three bytes, lowest first, then the tag: 5000000 is 0x4C4B40, so tag 1 gives 40
  // 4B 4C 01. The list shows a module's digits, read as decimal, in hexadecimal: FAB1010 gives
  // 0x03F2. FAB1E10 fails because 1E10 reads as ten thousand million, above the 32-bit limit. A
  // change to `write` needs `meant` worked out again.
  static const std::vector<CatalogueEntry> errors = {
      {"parameter-before-header", "a parameter line before any header that opens a module",
       ":1:a=1\n", "", "[FAB0001]\n:1:a=1\n", "FAB0001.CFG 01 00 00 01; list 0x0 0x0001", "",
       "a module header such as [FAB0001] first"},
      {"no-equals", "a parameter line without \"=\"", "[FAB0001]\n:1:speed\n", "",
       "[FAB0001]\n:1:speed=100\n", "FAB0001.CFG 64 00 00 01; list 0x0 0x0001", "", ""},
      {"equals-before-colon", "\"=\" before the second \":\"", "[FAB0001]\n:x=1:2\n", "",
       "[FAB0001]\n:2:x=1\n", "FAB0001.CFG 01 00 00 02; list 0x0 0x0001", "", ""},
      {"hash-before-equals", "a \"#\" before \"=\": the comment starts before the value",
       "[FAB0001]\n:1:#=1\n", "", "[FAB0001]\n:1:a=1 # a comment\n",
       "FAB0001.CFG 01 00 00 01; list 0x0 0x0001", "", ""},
      {"tag-beyond-32-bits", "a tag that does not fit in 32 bits",
       "[FAB0001]\n:&H100000000:x=1\n", "", "[FAB0001]\n:1:x=1\n",
       "FAB0001.CFG 01 00 00 01; list 0x0 0x0001", "", "a tag from 0 to 255"},
      {"tag-out-of-range",
       "a tag outside 0 to 255: no byte of the line is written, and the CFG file keeps the "
       "records before it",
       "[FAB0001]\n:1:a=1\n:300:x=1\n", "", "[FAB0001]\n:1:a=1\n:255:x=1\n",
       "FAB0001.CFG 01 00 00 01, 01 00 00 FF; list 0x0 0x0001", "", "a tag from 0 to 255"},
      {"value-beyond-32-bits", "a decimal value that does not fit in 32 bits",
       "[FAB0001]\n:1:x=5E9\n", "", "[FAB0001]\n:1:x=5000000\n",
       "FAB0001.CFG 40 4B 4C 01; list 0x0 0x0001", "", "a value from -8388608 to 16777215"},
      {"list-entry-beyond-32-bits",
       "a module whose four digits, read as a decimal number, do not fit in 32 bits: its CFG file "
       "is made, empty, and fab-set stops",
       "[FAB1E10]\n:1:a=1\n", "", "[FAB1010]\n:1:a=1\n", "FAB1010.CFG 01 00 00 01; list 0x0 0x03F2",
       "", "module numbers of decimal digits"},
      {"output-blocked",
       "an output that cannot be created or replaced (a directory at its name, the settings file "
       "itself, a read-only directory)",
       "", "[FAB0001] where FAB0001.CFG is a directory", "", "", "fab-set stops (73)",
       "remove what stands at the output's name, or run where outputs can be made"},
      {"write-failed", "an output that cannot be written (a full disk, an I/O error)", "",
       "any line, on a full disk", "", "", "fab-set stops (74) and changes no output",
       "make room, and run again"},
      {"settings-unreadable", "a settings file that cannot be opened or read to its end", "",
       "fab-set missing.txt", "", "", "fab-set stops (66) and creates nothing",
       "the right file name"},
  };
  return errors;
}

}  // namespace fabset::fabcfg
