#pragma once
// UTF-8, the encoding of every text on the wire and of the names the engine
// shows: which bytes form well-formed characters and where a text may be
// cut. A local file name on Linux may hold any bytes, so texts that are not
// UTF-8 are met too; the functions take them as they come.
//
// Well-formed means as Unicode defines it: the shortest form of a code point
// up to U+10FFFF that is not a surrogate (U+D800 to U+DFFF).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxa {

// Length (1 to 4) of the well-formed sequence that starts at text[at], or 0
// when the bytes there are not one: a stray continuation byte, a lead byte
// whose continuation bytes are missing, an overlong form, a surrogate or a
// code point beyond U+10FFFF. at must be inside text.
size_t utf8SequenceLength(std::string_view text, size_t at);

bool isValidUtf8(std::string_view text);

// The longest length, at most maxBytes, at which text can be cut without
// splitting a well-formed sequence. A byte that belongs to no well-formed
// sequence counts as a character of its own, so a text that is not UTF-8
// is cut at maxBytes or just before a character that would not fit.
size_t utf8CutLength(std::string_view text, size_t maxBytes);

// Appends the UTF-8 form of a code point. False (and nothing appended) for a
// surrogate or a value beyond U+10FFFF.
bool appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace vxa
