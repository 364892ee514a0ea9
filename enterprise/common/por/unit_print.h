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
// The recursion is as deep as the tree; trees from peers are bounded where they are read (blob.h).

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

// The header of an error (code, line tag, text) and, two spaces deeper each, its reasons as "(SubError)".
void PrintError(bool multiLine, std::ostream& out, const std::string& title, const std::string& indent,
                const std::string& prefix, const Common::Error& error);

}  // namespace Util
}  // namespace Por
