// Text operations on which the settings parser rests. Positions count from 1;
// only the blank (space) counts as a blank. The view-returning operations
// return views into their argument.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fabset::textops {

// Returns at most n characters of s from position start on; empty when start
// is beyond the end. Throws RunFailure (bad settings) when start < 1 or n < 0.
std::string_view midText(std::string_view s, std::ptrdiff_t start, std::ptrdiff_t n);

// Returns the first n characters of s, or all of s. Throws RunFailure when n < 0.
std::string_view leftText(std::string_view s, std::ptrdiff_t n);

// Returns the last n characters of s, or all of s. Throws RunFailure when n < 0.
std::string_view rightText(std::string_view s, std::ptrdiff_t n);

// Returns the position of the first t in s that begins at or after position
// start (start >= 1), or 0 when there is none. Never throws.
std::ptrdiff_t findText(std::ptrdiff_t start, std::string_view s, std::string_view t);

// Returns s without its leading blanks. Never throws.
std::string_view trimLeftBlanks(std::string_view s);

// Returns s without its trailing blanks. Never throws.
std::string_view trimRightBlanks(std::string_view s);

// Returns s with every f replaced by r, scanning left to right without
// overlaps (an empty f replaces nothing). Never throws.
std::string replaceAll(std::string_view s, std::string_view f, std::string_view r);

// Returns s with the ASCII letters in upper case. Never throws.
std::string toUpperText(std::string_view s);

// Returns s with the ASCII letters in lower case. Never throws.
std::string toLowerText(std::string_view s);

}  // namespace fabset::textops
