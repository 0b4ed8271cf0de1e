#include "compiler/parameter_record.h"

#include <algorithm>

#include "compiler/settings_line.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

ParameterRecord encodeParameterLine(std::string_view line, std::string& scratch) {
  // The line is read as if "#2" were appended, so that the value ends at a
  // "#" even on a line without a comment. The appended characters hold no
  // ":" or "=", and every text taken below ends before them, so only the
  // position of "#" needs to know of them: it is the appended one when the
  // line has none.
  const auto pastEnd = static_cast<std::ptrdiff_t>(line.size()) + 1;
  const ParameterParts parts = locateParameterParts(line);
  const std::ptrdiff_t colon = parts.colon;
  double tagNumber;
  std::int32_t tag = 0;
  if (!tryReadNumericPrefix(midText(line, 2, colon), tagNumber) ||
      !tryToInt32Rounded(tagNumber, tag)) {
    failAt(Fault::kTagBeyond32Bits, 2);
  }

  // The name between the second ":" and "=" is not stored, but a misplaced
  // or missing "=" is an error here.
  const std::ptrdiff_t equals = parts.equals;
  if (equals - colon - 1 < 0) {
    failAt(equals == 0 ? Fault::kNoEquals : Fault::kEqualsBeforeColon,
           equals == 0 ? pastEnd : equals);
  }

  const std::ptrdiff_t hash = parts.hash == 0 ? pastEnd : parts.hash;
  if (hash - equals - 1 < 0) failAt(Fault::kHashBeforeEquals, hash);
  std::string_view value = trimRightBlanks(midText(line, equals + 1, hash - equals - 1));
  // An upper-case X is taken like "0x" (and every X of the value is lowered).
  if (value.find('X') != std::string_view::npos) {
    scratch = replaceAll(value, "X", "x");
    value = scratch;
  }

  ParameterRecord record;
  if (leftText(value, 2) == "0x") {
    // The digits after "0x", taken without checking: the last six, padded
    // on the left with zeros, read as three pairs, each leniently ("1G" is
    // 1, "G1" is 0).
    value = rightText(value, static_cast<std::ptrdiff_t>(value.size()) - 2);
    char padded[6] = {'0', '0', '0', '0', '0', '0'};
    std::string_view six = rightText(value, 6);
    if (six.size() < 6) {
      std::copy(six.begin(), six.end(), padded + 6 - six.size());
      six = std::string_view(padded, 6);
    }
    char pair[4] = {'&', 'H', 0, 0};
    for (int i = 2; i <= 6; i += 2) {
      const std::string_view digitPair = leftText(rightText(six, i), 2);
      std::copy(digitPair.begin(), digitPair.end(), pair + 2);
      record.bytes[static_cast<std::size_t>(i / 2 - 1)] =
          toByteRounded(readNumericPrefix(std::string_view(pair, 4)));
    }
  } else {
    double number;
    std::int32_t rounded = 0;
    if (!tryReadNumericPrefix(value, number) || !tryToInt32Rounded(number, rounded)) {
      failAt(Fault::kValueBeyond32Bits, equals + 1);
    }
    // Its hexadecimal digits, the last six read back as three pairs, are
    // the low 24 bits of its 32-bit two's complement.
    const auto bits = static_cast<std::uint32_t>(rounded);
    record.bytes = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                    static_cast<std::uint8_t>(bits >> 16), 0};
  }
  // The tag is checked before any byte is written, so that a bad line never
  // leaves part of a record behind.
  if (tag < 0 || tag > 255) failAt(Fault::kTagOutOfRange, 2, tag);
  record.bytes[3] = toByteRounded(tag);
  return record;
}

}  // namespace fabset::compiler
