#pragma once
// Status messages: the one form in which every step of the engine is
// reported. A message is "Key*Value" pairs joined by "|", the first key always
// "Status" (for example "Status*Publishing a.txt|ParentFID*12|Size*300").
// Neither keys nor values contain "*" or "|".

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "localfs/status_text.h"

namespace vxa {

// The size of the buffer a status message is formatted into, terminator
// included: a message holds at most kStatusMessageSize - 1 bytes.
inline constexpr size_t kStatusMessageSize = 512;

// printf-style formatting of a status message. A message that would not fit
// is cut to the buffer, never beyond it, and a multi-byte UTF-8 character
// that the cut would split is dropped whole.
std::string FormatStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The pairs of a message, ordered by key byte by byte. The message is split at
// every "*" and "|"; a run of delimiters counts as one, so empty tokens never
// occur. Tokens pair up alternately as key and value; a later pair with the
// same key replaces the value, and a key left without a value is dropped.
using StatusPairs = std::map<std::string, std::string>;
StatusPairs ParseStatusMessage(std::string_view message);

}  // namespace vxa
