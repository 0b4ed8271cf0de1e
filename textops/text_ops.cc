/*
 * Cuts, searches and rewrites text for callers that count from 1, converting to the 0-based
 * offsets of the standard library. Cutting and trimming copy nothing, so the underlying text must
 * outlive the result; replacing and case changes build a new string. Negative counts raise
 * RunFailure, while counts past the end are cut to what is there.
 */
#include "textops/text_ops.h"

#include "textops/run_failure.h"

namespace fabset::textops {

namespace {

std::size_t clampedCount(std::string_view s, std::ptrdiff_t n) {
  if (n < 0) fail(ExitStatus::kBadSettings);
  return static_cast<std::size_t>(n) < s.size() ? static_cast<std::size_t>(n) : s.size();
}

}  // namespace

std::string_view midText(std::string_view s, std::ptrdiff_t start, std::ptrdiff_t n) {
  if (start < 1 || n < 0) fail(ExitStatus::kBadSettings);
  const auto from = static_cast<std::size_t>(start - 1);
  // Needed because substr throws std::out_of_range for an offset past the end; a too large n it
  // shortens itself.
  if (from >= s.size()) return {};
  return s.substr(from, static_cast<std::size_t>(n));
}

std::string_view leftText(std::string_view s, std::ptrdiff_t n) {
  return s.substr(0, clampedCount(s, n));
}

std::string_view rightText(std::string_view s, std::ptrdiff_t n) {
  // The clamped count keeps this subtraction from wrapping below zero: "abc" with n = 5 starts at
  // 3 - 3 = 0.
  return s.substr(s.size() - clampedCount(s, n));
}

std::ptrdiff_t findText(std::ptrdiff_t start, std::string_view s, std::string_view t) {
  const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  // A one-character text, the usual case, is one memchr.
  const std::size_t at = t.size() == 1 ? s.find(t[0], from) : s.find(t, from);
  return at == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

std::string_view trimLeftBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view trimRightBlanks(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

std::string replaceAll(std::string_view s, std::string_view f, std::string_view r) {
  // An empty f would match at `from` without advancing it, so the loop would never end.
  if (f.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  for (std::size_t at = s.find(f); at != std::string_view::npos; at = s.find(f, from)) {
    out.append(s, from, at - from).append(r);
    // Resumes after the match in s, so text inserted from r is not searched again: "aaa" with "aa"
    // replaced by "a" gives "aa".
    from = at + f.size();
  }
  out.append(s, from);
  return out;
}

std::string toUpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string toLowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace fabset::textops
