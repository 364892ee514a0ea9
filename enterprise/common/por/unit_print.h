#pragma once

// A readable, indented text picture of a unit tree (value, traits, elements, properties), for diagnostics:
// the data accessors put it into their element-not-found errors. With multiLine every line ends with a
// newline and a flush; without it the whole tree is one line.
//
//   Root (Composite)
//     [Is (Common::String) = X]
//     a (i) = 5
//     b (Array)
//       0 (b) = 1
//
// The recursion is as deep as the tree; trees from peers are bounded where they are read (blob.h), and
// trees a host builds deeper are the host's concern. An error's reasons are a loop, not a recursion: each is
// indented two spaces more than the one before, down to kMaxBlobReasonLevels steps below the error's header
// (as deep as a chain read from a blob goes, blob.h), and the reasons after that stay at that indent. A chain that
// comes another way (from a packet or the error wire form, which bound none) so prints in text linear in
// its length.

#include <ostream>
#include <string>

#include "core/common/error.h"
#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// The whole tree under the name "Root" with an empty prefix.
void PrintUnit(const View::Unit& unit, const std::string& indent, std::ostream& out, bool multiLine);

// One unit: the header line (indent, prefix, name, the kind's suffix), its traits, then its elements or
// properties two spaces deeper.
void PrintNamedUnit(const View::Unit& unit, const std::u16string& name, const std::string& indent,
                    const std::string& prefix, bool multiLine, std::ostream& out);

// Each trait on one line in brackets; nothing for null traits.
void PrintTraits(const View::Traits* traits, const std::string& indent, std::ostream& out, bool multiLine);

// The header of an error (code, line tag, text) and, two spaces deeper each (at most kMaxBlobReasonLevels
// steps deeper than the header), its reasons as "(SubError)".
void PrintError(bool multiLine, std::ostream& out, const std::string& title, const std::string& indent,
                const std::string& prefix, const Common::Error& error);

}  // namespace Util
}  // namespace Por
