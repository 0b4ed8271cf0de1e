#include "compiler/parameter_record.h"

#include "textops/number_ops.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

ParameterRecord encodeParameterLine(std::string_view line, std::string& scratch) {
  // The "#" ends the value even on a line without a comment.
  scratch.assign(line).append("#2");
  const std::string_view m = scratch;

  const std::ptrdiff_t c = findText(2, m, ":");
  const std::int32_t tag = toInt32Rounded(readNumericPrefix(midText(m, 2, c)));

  // The name is not used, but a misplaced or missing "=" is an error here.
  const std::ptrdiff_t e = findText(2, m, "=");
  trimRightBlanks(midText(m, c + 1, e - c - 1));

  const std::ptrdiff_t s = findText(2, m, "#");
  std::string value = replaceAll(trimRightBlanks(midText(m, e + 1, s - e - 1)), "X", "x");

  std::string digits = "000000";
  if (leftText(value, 2) == "0x") {
    digits.append(rightText(value, static_cast<std::ptrdiff_t>(value.size()) - 2));
  } else {
    digits.append(formatHex(readNumericPrefix(value)));
  }
  const std::string_view six = rightText(digits, 6);

  ParameterRecord record;
  std::string pair = "&H";
  for (int i = 2; i <= 6; i += 2) {
    pair.resize(2);
    pair.append(leftText(rightText(six, i), 2));
    record.bytes[static_cast<std::size_t>(i / 2 - 1)] = toByteRounded(readNumericPrefix(pair));
  }
  // The tag is checked before any byte is written, so that a bad line never
  // leaves part of a record behind.
  record.bytes[3] = toByteRounded(tag);
  return record;
}

void writeParameterRecord(const ParameterRecord& record, FileSlot& moduleSlot) {
  moduleSlot.write(std::string_view(reinterpret_cast<const char*>(record.bytes.data()),
                                    record.bytes.size()));
}

}  // namespace fabset::compiler
