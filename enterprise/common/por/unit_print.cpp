/*
 * Prints a unit tree as indented text by mutual recursion. PrintNamedUnit sends a unit through the
 * visitor adaptor to ValuePrinter, which writes the header line, then the traits, then the
 * contents. Traits, properties and elements are each handed to a small processor that calls
 * PrintNamedUnit again one step deeper. An error's chain of reasons is the exception: PrintError
 * walks it in a loop. The helpers hold only pointers to the caller's strings and stream, so they
 * must not outlive the call that builds them.
 */
#include "enterprise/common/por/unit_print.h"

#include <cinttypes>
#include <cstdio>

#include "core/common/guid.h"
#include "core/common/text.h"
#include "enterprise/common/por/blob.h"

namespace Por {
namespace Util {

namespace {

const std::string kStep = "  ";

// Without multiLine nothing is written, not even a separator: on a one-line picture only the next
// item's indent keeps it apart from the one before.
void EndLine(std::ostream& out, bool multiLine) {
  if (multiLine) out << '\n' << std::flush;
}

std::string ToText(const std::u16string& text) {
  std::string converted;
  Common::Utf16ToUtf8(converted, text.c_str(), text.size());
  return converted;
}

// What every processor of the printer holds: where and how its items are printed.
struct PrintPlace {
  // Keeps the address of the indent, not a copy, so a caller must pass a named string that lives
  // through the ForEach. A temporary such as indent + kStep would dangle after the constructor.
  PrintPlace(const std::string& indent, std::ostream& out, bool multiLine)
      : indent(&indent), out(&out), multiLine(multiLine) {}
  const std::string* indent;
  std::ostream* out;
  bool multiLine;
};

class TraitsPrinter : public ItemProcessor<const View::Trait>, private PrintPlace {
 public:
  using PrintPlace::PrintPlace;
  bool Process(const View::Trait& trait) override;
};

class CompositePrinter : public ItemProcessor<const View::Property>, private PrintPlace {
 public:
  using PrintPlace::PrintPlace;
  bool Process(const View::Property& property) override {
    PrintNamedUnit(property.GetUnit(), Common::ToUtf16(property.GetName().GetText()), *indent, std::string(),
                   multiLine, *out);
    // False lets the iteration go on to the next property; true would stop it after the first.
    return false;
  }
};

class ArrayPrinter : public ItemProcessor<const View::Unit>, private PrintPlace {
 public:
  using PrintPlace::PrintPlace;
  bool Process(const View::Unit& element) override {
    // Numbering starts at 0 for each array because every array gets its own printer. The text
    // holds only decimal digits, so widening it char by char gives correct UTF-16.
    const std::string index = std::to_string(counter_++);
    PrintNamedUnit(element, std::u16string(index.begin(), index.end()), *indent, std::string(), multiLine, *out);
    return false;
  }

 private:
  std::uint32_t counter_ = 0;
};

// Writes the header line and the contents of one unit; the traits come between them.
class ValuePrinter {
 public:
  ValuePrinter(const View::Traits* traits, const std::string& name, const std::string& prefix,
               const std::string& indent, bool multiLine, std::ostream& out)
      : traits_(traits), name_(&name), prefix_(&prefix), indent_(&indent), multiLine_(multiLine), out_(&out) {}

  void operator()(const View::NilValue&) { Header(" (NIL)"); }
  void operator()(const View::ScalarValue<bool>& v) { Scalar('b', v.Get() ? "1" : "0"); }
  // The character types go through the integer overloads so that they print as numbers: a byte of
  // 65 gives "(h) = 65", not "A".
  void operator()(const View::ScalarValue<unsigned char>& v) { Unsigned('h', v.Get()); }
  void operator()(const View::ScalarValue<signed char>& v) { Signed('a', v.Get()); }
  void operator()(const View::ScalarValue<unsigned short>& v) { Unsigned('t', v.Get()); }
  void operator()(const View::ScalarValue<short>& v) { Signed('s', v.Get()); }
  void operator()(const View::ScalarValue<unsigned int>& v) { Unsigned('j', v.Get()); }
  void operator()(const View::ScalarValue<int>& v) { Signed('i', v.Get()); }
  void operator()(const View::ScalarValue<unsigned long long>& v) { Unsigned('y', v.Get()); }
  void operator()(const View::ScalarValue<long long>& v) { Signed('x', v.Get()); }
  // Sixteen significant digits need at most 23 characters (sign, digit, point, 15 digits,
  // "e-308"), so the buffer suffices. Two doubles that differ only in the 17th digit print alike:
  // 0.1 + 0.2 shows as 0.3.
  void operator()(const View::ScalarValue<double>& v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16g", v.Get());
    Scalar('d', text);
  }
  // Only the length is shown, so the picture stays short whatever the blob holds.
  void operator()(const View::BlobValue& v) { Header(" (Blob) Size = " + std::to_string(v.Get().size())); }
  void operator()(const View::GuidValue& v) { Header(" (Common::Guid) = " + Common::GuidToString(v.Get())); }
  void operator()(const View::StringValue& v) { Header(" (Common::String) = " + ToText(v.Get())); }
  // Bypasses Header because PrintError writes its own line for the error and for each reason. The
  // unit's traits therefore follow the whole chain, not the first line.
  void operator()(const View::ErrorValue& v) {
    PrintError(multiLine_, *out_, *name_ + " (Common::Error)", *indent_, *prefix_, v.Get());
    Traits();
  }
  void operator()(const View::ArrayValue& array) {
    Header(" (Array)");
    // A named local, since the printer keeps its address during ForEach.
    const std::string inner = *indent_ + kStep;
    ArrayPrinter printer(inner, *out_, multiLine_);
    array.ForEach(printer);
  }
  void operator()(const View::CompositeValue& composite) {
    Header(" (Composite)");
    const std::string inner = *indent_ + kStep;
    CompositePrinter printer(inner, *out_, multiLine_);
    composite.ForEach(printer);
  }

 private:
  // Ends the line before the traits start, and the container overloads call this before they
  // iterate. That puts a unit's traits above its elements or properties, at the same depth.
  void Header(const std::string& suffix) {
    *out_ << *indent_ << *prefix_ << *name_ << suffix;
    EndLine(*out_, multiLine_);
    Traits();
  }
  void Traits() { PrintTraits(traits_, *indent_ + kStep, *out_, multiLine_); }
  void Scalar(char code, const std::string& value) { Header(std::string(" (") + code + ") = " + value); }
  void Unsigned(char code, unsigned long long value) { Scalar(code, std::to_string(value)); }
  void Signed(char code, long long value) { Scalar(code, std::to_string(value)); }

  const View::Traits* traits_;
  const std::string* name_;
  const std::string* prefix_;
  const std::string* indent_;
  bool multiLine_;
  std::ostream* out_;
};

// A trait value that is an array or a composite has its contents on the trait's line, so the closing
// bracket is set off by the indent once more.
class ContainerProbe : public View::NullVisitor {
 public:
  void Visit(const View::ArrayValue&) override { container_ = true; }
  void Visit(const View::CompositeValue&) override { container_ = true; }
  using View::NullVisitor::Visit;
  bool IsContainer() const { return container_; }

 private:
  bool container_ = false;
};

// The value is printed with multiLine false, whatever this printer's own setting, so that the
// bracket can close on the same line; only then is the line ended. With an indent of two spaces, a
// trait T holding a composite with a = 5 gives "  [T (Composite)    a (i) = 5  ]".
bool TraitsPrinter::Process(const View::Trait& trait) {
  const View::Unit& value = trait.GetValue();
  PrintNamedUnit(value, Common::ToUtf16(trait.GetName().GetText()), *indent, "[", false, *out);
  ContainerProbe probe;
  value.Accept(probe);
  if (probe.IsContainer()) *out << *indent;
  *out << ']';
  EndLine(*out, multiLine);
  return false;
}

}  // namespace

void PrintUnit(const View::Unit& unit, const std::string& indent, std::ostream& out, bool multiLine) {
  PrintNamedUnit(unit, u"Root", indent, std::string(), multiLine, out);
}

// The converted name is a local that ValuePrinter points to; this works because Accept finishes
// before the function returns.
void PrintNamedUnit(const View::Unit& unit, const std::u16string& name, const std::string& indent,
                    const std::string& prefix, bool multiLine, std::ostream& out) {
  const View::Traits& traits = unit.GetTraits();
  const std::string text = ToText(name);
  ValuePrinter printer(&traits, text, prefix, indent, multiLine, out);
  View::Detail::UnitVisitorAdaptor<ValuePrinter> adaptor(printer);
  unit.Accept(adaptor);
}

// The indent is used as given, so the caller adds the extra step below the unit's header.
void PrintTraits(const View::Traits* traits, const std::string& indent, std::ostream& out, bool multiLine) {
  if (traits == nullptr) return;
  TraitsPrinter printer(indent, out, multiLine);
  traits->ForEach(printer);
}

void PrintError(bool multiLine, std::ostream& out, const std::string& title, const std::string& indent,
                const std::string& prefix, const Common::Error& error) {
  // A loop over the reasons, not a recursion: a chain read from a peer may be long. Its indentation stops
  // growing where the nesting bound of blobs stops a chain, so the text of a longer one stays linear.
  std::string lineIndent = indent;
  std::uint32_t levels = 0;
  const std::string* linePrefix = &prefix;
  const std::string* lineTitle = &title;
  const std::string empty;
  const std::string subError = "(SubError)";
  Common::Error current = error;
  for (;;) {
    const Common::ErrorRecord* record = current.GetRecord();
    char tag[24];
    // The tag is printed in hexadecimal, 0 when the error has no record. Sixteen digits and the
    // terminator fit the buffer.
    std::snprintf(tag, sizeof tag, "%" PRIx64, record != nullptr ? record->lineTag : std::uint64_t{0});
    out << lineIndent << *linePrefix << *lineTitle << " Code = " << current.GetCode() << " LineTag = " << tag;
    const std::u16string text = current.GetText();
    // A text that starts with a null character counts as empty, and the Message part is left out.
    if (!text.empty() && text[0] != u'\0') out << " Message = " << ToText(text);
    EndLine(out, multiLine);
    Common::Error reason = current.GetReason();
    // A reason with code 0 means there is no further reason and ends the loop. The test comes
    // after printing, so the first error gets a line even if its own code is 0.
    if (reason.GetCode() == 0) return;
    current = std::move(reason);
    // With an empty starting indent the reasons stand at 2, 4, 6 spaces and so on; once levels
    // reaches the bound, the indent stays as it is.
    if (levels < kMaxBlobReasonLevels) {
      lineIndent += kStep;
      ++levels;
    }
    // The caller's prefix and title belong to the first line only. For an error held as a trait
    // value this keeps the opening "[" from being repeated on each reason.
    linePrefix = &empty;
    lineTitle = &subError;
  }
}

}  // namespace Util
}  // namespace Por
