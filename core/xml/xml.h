#pragma once

#include <cstdint>

#include "core/xml/xml_tag.h"

class i_file;

// Nesting deeper than this is refused by both the text and the binary readers: far deeper than any packet
// the library writes, shallow enough that the recursive builders stay well inside a thread's stack.
inline constexpr std::uint32_t kMaxXmlDepth = 1000;

// Parses one XML document (text, or binary XML when the input starts with "BXML") from input into a tree.
// Deletes the tree root points to first. On false, root may hold a partly built tree that the caller
// still owns. line and column (both from 1) give where scanning stood when the parse ended; for a binary
// document they are 1 and 1. Nothing is thrown but allocation failures.
bool read_xml_document(xml_tag*& root, i_file& input, std::uint32_t& line, std::uint32_t& column);
