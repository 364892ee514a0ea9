// Every method of every provided component, called through the loaded library and the fake host, reads
// replies that a peer may send in another shape than ours: elements reordered, missing or spoilt, the packet
// cut short or nested too deeply, a polymorphic value of no known kind or an object of no known class. What each out-argument read is judged
// by writing it again (the generated read-backs, xidl/sample_read_back.h), so one table covers every method
// and every type, and methods described later join it by being described.
//
// The shared readers' rules these cases hold every family to:
//   - out-arguments and the fields of structures are found by name: order does not matter, and a missing
//     one keeps the caller's value (or the structure's default) without hiding the next;
//   - an element that cannot be read keeps that value; the one exception is text read as a string, which
//     takes whatever text it holds; children a reader does not know are passed over;
//   - a packet that is no document, or nests deeper than the readers accept, is refused whole: the channel
//     that reads it raises the reader's error, and that reaches the caller;
//   - a polymorphic value whose tag names no kind, or whose kind comes without its fields, and an object of a
//     class the library cannot make cost that value alone: it reads as an empty one would, the rest of the
//     reply is read and the call's result stands (only the readers' bounds refuse a reply).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/assert_internal.h"
#include "core/common/text.h"
#include "core/xml/xml.h"
#include "core/xml/xml_tag.h"
#include "enterprise/serialize/xml_serializer.h"
#include "core/xml/binary_xml_writer.h"
#include "core/xml/xml_test_input.h"
#include "family_host.h"
#include "xidl/sample_read_back.h"
#include "xidl/sample_values.h"

namespace {

using Xidl::Sample::ReadBack;
using Xidl::Sample::SampleCall;

// One element of a packet as text: its start tag, its text (a value; before the trait block when it has
// one), its child elements and its end tag (empty when the start tag closes it).
struct Node {
  std::string name;
  std::string open;
  std::string text;
  std::vector<Node> children;
  std::string close;

  static Node Holding(const std::string& name, const std::string& text, std::vector<Node> children = {}) {
    return Node{name, "<" + name + ">", text, std::move(children), "</" + name + ">"};
  }
  // An element given as its whole text, to be sent as it is.
  static Node Raw(const std::string& name, const std::string& whole) { return Node{name, whole, "", {}, ""}; }
  std::string Text() const {
    std::string all = open + text;
    for (const Node& child : children) all += child.Text();
    return all + close;
  }
  const Node* Child(const std::string& childName) const {
    for (const Node& child : children)
      if (child.name == childName) return &child;
    return nullptr;
  }
  // Opened, so that it can take children.
  void Open() {
    if (!close.empty()) return;
    open.erase(open.size() - 2, 1);
    close = "</" + name + ">";
  }
  // A described structure's type: its writer ends it with the trait block that names it ("Is"); empty for
  // other elements.
  std::string TypeName() const {
    if (const Node* traits = Child("traits")) {
      for (const Node& trait : traits->children)
        if (trait.open.find("name=\"Is\"") != std::string::npos) return trait.text;
    }
    return {};
  }
};

// The elements from `at` on, up to the end tag that closes them (left at `at`). Our packets hold no comments,
// no processing instructions and no character data sections, and escape '<' in text and attributes, so
// every '<' begins a tag.
std::vector<Node> ParseLevel(std::string_view text, size_t& at) {
  std::vector<Node> nodes;
  while (at < text.size()) {
    const size_t start = text.find('<', at);
    if (start == std::string_view::npos || start + 1 >= text.size() || text[start + 1] == '/') {
      at = start == std::string_view::npos ? text.size() : start;
      break;
    }
    const size_t startEnd = text.find('>', start);
    if (startEnd == std::string_view::npos) break;
    Node node;
    node.open = std::string(text.substr(start, startEnd + 1 - start));
    node.name = node.open.substr(1, node.open.find_first_of(" />", 1) - 1);
    at = startEnd + 1;
    if (text[startEnd - 1] != '/') {
      const size_t textEnd = std::min(text.find('<', at), text.size());
      node.text = std::string(text.substr(at, textEnd - at));
      at = textEnd;
      node.children = ParseLevel(text, at);
      const size_t endEnd = text.find('>', at);
      if (endEnd == std::string_view::npos) break;
      node.close = std::string(text.substr(at, endEnd + 1 - at));
      at = endEnd + 1;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<Node> Parse(std::string_view text) {
  size_t at = 0;
  return ParseLevel(text, at);
}

std::string Join(const std::vector<Node>& nodes) {
  std::string text;
  for (const Node& node : nodes) text += node.Text();
  return text;
}

// The element with every level's children in reverse order.
Node ReversedDeep(Node node) {
  std::vector<Node> reversed;
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) reversed.push_back(ReversedDeep(*child));
  node.children = std::move(reversed);
  return node;
}

// A place in a tree: the child taken at each level, by position and name.
using Path = std::vector<std::pair<size_t, std::string>>;

const Node* At(const Node& root, const Path& path) {
  const Node* node = &root;
  for (const auto& [index, name] : path) {
    if (index >= node->children.size() || node->children[index].name != name) return nullptr;
    node = &node->children[index];
  }
  return node;
}

Node& Edit(Node& root, const Path& path) {
  Node* node = &root;
  for (const auto& step : path) node = &node->children[step.first];
  return *node;
}

// The same place found by names alone: the first child of each name. Written values have one child of a
// name in each element (fields, the parts of a value form, the one entry the samples put in a container).
const Node* Named(const Node& root, const Path& path) {
  const Node* node = &root;
  for (const auto& step : path) {
    node = node->Child(step.second);
    if (!node) return nullptr;
  }
  return node;
}

// The out-argument with, in every structure on the way to `path`, only the field on the way (and the trait
// block) left: the others keep their defaults, and the reply stays short. The path in the result.
std::pair<Node, Path> Pruned(const Node& out, const Path& path) {
  std::pair<Node, Path> pruned{out, {}};
  Node* node = &pruned.first;
  for (const auto& [index, name] : path) {
    size_t position = index;
    if (!node->TypeName().empty()) {
      std::vector<Node> kept;
      for (size_t i = 0; i < node->children.size(); ++i) {
        if (i == index) position = kept.size();
        if (i == index || node->children[i].name == "traits") kept.push_back(std::move(node->children[i]));
      }
      node->children = std::move(kept);
    }
    pruned.second.emplace_back(position, name);
    node = &node->children[position];
  }
  return pruned;
}

// Every node below `node` (itself included) that `select` picks, by path.
template <typename Select>
void Find(const Node& node, Select select, Path& path, std::vector<Path>& found) {
  if (select(node)) found.push_back(path);
  for (size_t n = 0; n < node.children.size(); ++n) {
    path.emplace_back(n, node.children[n].name);
    Find(node.children[n], select, path, found);
    path.pop_back();
  }
}

template <typename Select>
std::vector<Path> Find(const Node& node, Select select) {
  Path path;
  std::vector<Path> found;
  Find(node, select, path, found);
  return found;
}

std::string Written(Serialization::XMLPacketSerializer& writer) {
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A valid reply taken apart: the reply element, its "result" and the out-argument elements after it.
struct Reply {
  Node reply;
  Node result;
  std::vector<Node> outs;

  std::string With(const std::vector<Node>& elements) const {
    return xidltest::Packet(reply.open + result.Text() + Join(elements) + reply.close);
  }
  // The reply with out-argument `n` replaced.
  std::string WithOut(size_t n, const Node& replacement) const {
    std::vector<Node> changed = outs;
    changed[n] = replacement;
    return With(changed);
  }
};

// What one call made of a reply: raised (by the channel that read it) or returned, and every out-argument
// written again, by element name.
struct Outcome {
  bool raised = false;
  uint32_t code = 0;
  std::map<std::string, Node> outs;

  std::string Text(const std::string& name) const {
    const auto found = outs.find(name);
    return found == outs.end() ? "(not written)" : found->second.Text();
  }
  const Node* Find(const std::string& name) const {
    const auto found = outs.find(name);
    return found == outs.end() ? nullptr : &found->second;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << (outcome.raised ? "raised 0x" : "returned 0x") << std::hex << outcome.code << std::dec;
  for (const auto& [name, node] : outcome.outs) out << "\n  " << node.Text();
  return out;
}

// One method's proxy over a fake channel, made by the loaded library's CreateProxy.
struct Method {
  size_t index;  // in the table
  const SampleCall& sample;
  const ReadBack& readBack;
  std::shared_ptr<test::FakeChannel> channel = std::make_shared<test::FakeChannel>();
  std::unique_ptr<ComponentManagement::Component> component;

  Method(size_t n, const SampleCall& s, const ReadBack& r) : index(n), sample(s), readBack(r) {
    ComponentManagement::Component* made = nullptr;
    const xidltest::CreateProxyFn create = xidltest::LibraryCreateProxy();
    if (create && create(sample.component, channel, &made) == 0) component.reset(made);
  }

  // `packet` read into the call; `result` is the reply's result, as the host's channel hands it back.
  Outcome Answer(const std::string& packet, const Common::Error& result = {}) {
    channel->Script(test::ReplyWith(packet, result));
    Outcome outcome;
    Serialization::XMLPacketSerializer writer(2, 0);
    try {
      outcome.code = readBack.call(*component, writer).GetCode();
    } catch (const Common::Error& error) {
      outcome.raised = true;
      outcome.code = error.GetCode();
      return outcome;
    }
    for (Node& out : Parse(xidltest::PacketBody(Written(writer)))) outcome.outs[out.name] = std::move(out);
    return outcome;
  }

  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const char* const* name = readBack.outArguments; *name; ++name) names.emplace_back(*name);
    return names;
  }
};

// The valid sample reply of a method (from depth 0: containers filled two levels down), taken apart.
Reply ValidReply(const SampleCall& call, int depth = 0) {
  Serialization::XMLPacketSerializer writer(2, 0xFFFFFFFFu);
  call.writeReply(writer, depth);
  Reply reply;
  const std::vector<Node> top = Parse(xidltest::PacketBody(Written(writer)));
  EXPECT_EQ(top.size(), 1u);
  if (top.empty() || top.front().children.empty()) {
    ADD_FAILURE() << "no reply element with a result";
    return reply;
  }
  reply.reply = top.front();
  reply.result = reply.reply.children.front();
  EXPECT_EQ(reply.result.name, "result");
  reply.outs.assign(reply.reply.children.begin() + 1, reply.reply.children.end());
  reply.reply.children.clear();
  return reply;
}

// A text packet in one of the binary XML formats, written by the tests' own writer of them.
xmltest::Node ToBinaryNode(const xml_tag& tag) {
  xmltest::Node node{std::string(tag.Name)};
  for (const auto& [name, value] : tag.Attributes) node.attributes.emplace_back(std::string(name), Common::ToUtf8(value.c_str()));
  for (const xml_tag* child : tag.Children) node.children.push_back(ToBinaryNode(*child));
  for (const auto& text : tag.Text) node.texts.push_back(Common::ToUtf8(text.c_str()));
  return node;
}

std::string AsBinary(const std::string& packet, int format) {
  xmltest::StringFile input(packet);
  xml_tag* root = nullptr;
  uint32_t line = 0, column = 0;
  const bool read = read_xml_document(root, input, line, column);
  const std::unique_ptr<xml_tag> tree(root);
  if (!read || !root) {
    ADD_FAILURE() << "our own packet does not parse";
    return {};
  }
  return xmltest::BinaryXmlWriter(format).Write(ToBinaryNode(*tree));
}

// The readers of this program (the fake host's packet reader) report failed checks by the thousand here;
// they are expected, so they are not printed.
class QuietChecks {
 public:
  QuietChecks() { SetAssertHook(&Ignore); }
  ~QuietChecks() { SetAssertHook(nullptr); }

 private:
  static void Ignore(const char*, const char*, int32_t) {}
};

// Runs `check` over every method, with its valid reply, what it reads from that reply and what it keeps
// from a reply without out-arguments.
template <typename Check>
void ForEveryMethod(Check check) {
  const auto samples = Xidl::Sample::SampleCalls();
  const auto readBacks = Xidl::Sample::ReadBacks();
  ASSERT_EQ(samples.size(), readBacks.size());
  ASSERT_FALSE(samples.empty());
  QuietChecks quiet;
  for (size_t n = 0; n < samples.size(); ++n) {
    SCOPED_TRACE(std::string(samples[n].interfaceName) + "::" + samples[n].methodName);
    ASSERT_EQ(samples[n].component, readBacks[n].component);
    ASSERT_EQ(samples[n].ordinal, readBacks[n].ordinal);
    Method method(n, samples[n], readBacks[n]);
    ASSERT_NE(method.component, nullptr) << "no proxy for " << samples[n].component;
    const Reply valid = ValidReply(method.sample);
    const Outcome full = method.Answer(valid.With(valid.outs));
    const Outcome kept = method.Answer(valid.With({}));
    check(method, valid, full, kept);
  }
}

// The call returned success and read every out-argument as `expected` did, but `except`.
void ExpectSameOuts(const Outcome& outcome, const Outcome& expected, const std::string& except = {}) {
  EXPECT_FALSE(outcome.raised) << outcome;
  EXPECT_EQ(outcome.code, 0u) << outcome;
  for (const auto& [name, node] : expected.outs) {
    if (name != except) {
      EXPECT_EQ(outcome.Text(name), node.Text()) << name;
    }
  }
}

// The element as text, with what a default value draws at construction blanked (a progress record stamps
// the time), so that values kept by two calls compare equal.
std::string Comparable(const Node* node) {
  if (!node) return "(not written)";
  Node copy = *node;
  for (const Path& path : Find(copy, [](const Node& n) { return n.TypeName() == "Core::Progress"; })) {
    for (Node& field : Edit(copy, path).children)
      if (field.name == "Timestamp") field.text.clear();
  }
  return copy.Text();
}

// A value read from an element holding only `text`, which is no number: kept as it was, or, read as a
// string, the text; read as a number or a bool, 0 (the packet reader's rule for text without digits).
void ExpectKeptOrText(const Node* read, const Node* kept, const std::string& text) {
  ASSERT_NE(read, nullptr);
  if ((kept && Comparable(read) == Comparable(kept)) || read->text == "0") return;
  EXPECT_EQ(read->text, text) << read->Text();
}

// Hand-written structures whose readers take the record whole: a missing or unreadable field leaves the
// record as it was (a credentials record keeps the user name it read before its password failed). Their
// own tests hold them to that; here only their neighbours are judged.
bool ReadWhole(const std::string& type) {
  return type == "Core::Progress" || type == "AccessManagement::Logon" || type == "Common::Credentials";
}

// Text that is no value of any type: no digits, no base64, no constant, no GUID.
const std::string kGarbage = "%z no value &amp; \xC3\xA9";
// An element no reader knows.
const Node kUnexpected = Node::Holding("unexpected", "", {Node::Holding("value", "5")});

TEST(ReplyVariants, TheValidReplyFillsEveryOutArgument) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome& kept) {
    EXPECT_FALSE(full.raised) << full;
    EXPECT_EQ(full.code, 0u) << full;
    EXPECT_FALSE(kept.raised) << kept;
    EXPECT_EQ(kept.code, 0u) << kept;
    // The sample reply holds exactly the out-arguments a reply is read into, and each reads as it was sent.
    const std::vector<std::string> names = method.OutNames();
    ASSERT_EQ(valid.outs.size(), names.size());
    for (size_t n = 0; n < names.size(); ++n) {
      EXPECT_EQ(valid.outs[n].name, names[n]);
      EXPECT_EQ(full.Text(names[n]), valid.outs[n].Text()) << names[n];
    }
  });
}

// The packet reader takes both binary XML formats as well: the same reply in them reads the same.
TEST(ReplyVariants, BinaryRepliesReadAsTheirText) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome&) {
    for (int format : {1, 2}) {
      SCOPED_TRACE(format);
      ExpectSameOuts(method.Answer(AsBinary(valid.With(valid.outs), format)), full);
    }
  });
}

// A reply whose result is an error: the call returns it and reads none of the out-arguments after it.
TEST(ReplyVariants, AFailedReplyReadsNothing) {
  const Common::Error failure(0x4000E, u"refused \u00e9", Common::SourceLocation{0x77, "service/refusal", "Refuse", 9});
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.WriteError(ElementDescriptor("result"), failure);
  const std::vector<Node> written = Parse(xidltest::PacketBody(Written(writer)));
  ASSERT_EQ(written.size(), 1u);
  ForEveryMethod([&](Method& method, const Reply& valid, const Outcome&, const Outcome& kept) {
    Reply failed = valid;
    failed.result = written.front();
    const Outcome outcome = method.Answer(failed.With(valid.outs), failure);
    EXPECT_FALSE(outcome.raised) << outcome;
    EXPECT_EQ(outcome.code, 0x4000Eu) << outcome;
    for (const auto& [name, node] : kept.outs) EXPECT_EQ(Comparable(outcome.Find(name)), Comparable(&node)) << name;
  });
}

TEST(ReplyVariants, ElementsInAnyOrderReadTheSame) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome&) {
    if (valid.outs.empty()) return;
    const std::vector<Node> reversed(valid.outs.rbegin(), valid.outs.rend());
    {
      SCOPED_TRACE("out-arguments reversed");
      ExpectSameOuts(method.Answer(valid.With(reversed)), full);
    }
    // Fields, the parts of items and of value forms are found by name too.
    std::vector<Node> deep;
    for (const Node& out : reversed) deep.push_back(ReversedDeep(out));
    SCOPED_TRACE("every level reversed");
    ExpectSameOuts(method.Answer(valid.With(deep)), full);
  });
}

TEST(ReplyVariants, AMissingOutArgumentKeepsItsValueAndHidesNoOther) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome& kept) {
    for (size_t n = 0; n < valid.outs.size(); ++n) {
      const std::string& name = valid.outs[n].name;
      SCOPED_TRACE("without " + name);
      std::vector<Node> others = valid.outs;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(n));
      const Outcome outcome = method.Answer(valid.With(others));
      ExpectSameOuts(outcome, full, name);
      EXPECT_EQ(Comparable(outcome.Find(name)), Comparable(kept.Find(name)));
    }
  });
}

// Out-arguments whose elements hold garbage, or only an element no reader knows: the others read as
// before, and each keeps the caller's value (or, read as a string, holds the text).
TEST(ReplyVariants, AnUnreadableOutArgumentKeepsItsValueAndHidesNoOther) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome& kept) {
    for (size_t n = 0; n < valid.outs.size(); ++n) {
      const std::string& name = valid.outs[n].name;
      {
        SCOPED_TRACE("garbage in " + name);
        const Outcome outcome = method.Answer(valid.WithOut(n, Node::Holding(name, kGarbage)));
        ExpectSameOuts(outcome, full, name);
        ExpectKeptOrText(outcome.Find(name), kept.Find(name), kGarbage);
      }
      SCOPED_TRACE("only an unexpected child in " + name);
      const Outcome outcome = method.Answer(valid.WithOut(n, Node::Holding(name, "", {kUnexpected})));
      ExpectSameOuts(outcome, full, name);
      EXPECT_EQ(Comparable(outcome.Find(name)), Comparable(kept.Find(name)));
    }
  });
}

// A newer peer's extra elements after the ones we know, in every element of an out-argument: everything
// reads as before.
TEST(ReplyVariants, UnexpectedChildrenArePassedOver) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome& full, const Outcome&) {
    for (size_t n = 0; n < valid.outs.size(); ++n) {
      SCOPED_TRACE("unexpected children throughout " + valid.outs[n].name);
      Node extended = valid.outs[n];
      for (const Path& path : Find(extended, [](const Node&) { return true; })) {
        Node& node = Edit(extended, path);
        node.Open();
        node.children.push_back(kUnexpected);
      }
      ExpectSameOuts(method.Answer(valid.WithOut(n, extended)), full);
    }
  });
}

// Each field of each structure an out-argument holds, missing or holding garbage in turn: the structure's
// other fields and the other out-arguments read as before; the field keeps the structure's default where
// an empty reply shows it (or reads as ExpectKeptOrText allows). A structure's fields are read by its own
// reader wherever it is, so each type is judged once, in the shortest sample reply that holds it (samples
// from deeper down have fewer container levels filled).
TEST(ReplyVariants, AMissingOrUnreadableFieldKeepsItsValueAndHidesNoOther) {
  struct Place {
    size_t method;
    int depth;
    size_t out;
    Path path;
    size_t size;
  };
  std::map<std::string, Place> places;  // by type
  const auto samples = Xidl::Sample::SampleCalls();
  for (size_t m = 0; m < samples.size(); ++m) {
    for (int depth = 0; depth <= Xidl::Sample::kDepth; ++depth) {
      const Reply valid = ValidReply(samples[m], depth);
      const size_t size = valid.With(valid.outs).size();
      for (size_t n = 0; n < valid.outs.size(); ++n) {
        for (const Path& path : Find(valid.outs[n], [](const Node& node) { return !node.TypeName().empty(); })) {
          const std::string type = At(valid.outs[n], path)->TypeName();
          if (ReadWhole(type)) continue;
          auto [place, added] = places.try_emplace(type, Place{m, depth, n, path, size});
          if (!added && size < place->second.size) place->second = Place{m, depth, n, path, size};
        }
      }
    }
  }
  ASSERT_FALSE(places.empty());
  ForEveryMethod([&](Method& method, const Reply& valid0, const Outcome&, const Outcome& kept) {
    std::map<int, Reply> deeper;  // the samples from deeper down
    for (const auto& [type, place] : places) {
      if (place.method != method.index) continue;
      if (place.depth != 0 && !deeper.count(place.depth)) deeper.emplace(place.depth, ValidReply(method.sample, place.depth));
      const Reply& valid = place.depth == 0 ? valid0 : deeper.at(place.depth);
      const std::string& name = valid.outs[place.out].name;
      const auto [out, path] = Pruned(valid.outs[place.out], place.path);
      const Outcome full = method.Answer(valid.WithOut(place.out, out));
      const Node* fullStructure = full.Find(name) ? Named(*full.Find(name), path) : nullptr;
      ASSERT_NE(fullStructure, nullptr) << type << "\n" << full;
      const Node* keptStructure = kept.Find(name) ? Named(*kept.Find(name), path) : nullptr;
      const std::vector<Node>& fields = At(out, path)->children;
      for (size_t f = 0; f < fields.size(); ++f) {
        const std::string& field = fields[f].name;
        if (field == "traits") continue;
        const Node* keptField = keptStructure ? keptStructure->Child(field) : nullptr;
        for (bool missing : {true, false}) {
          SCOPED_TRACE(std::string(missing ? "without " : "garbage in ") + field + " of " + type + " in " + name);
          Node changed = out;
          auto& changedFields = Edit(changed, path).children;
          if (missing) {
            changedFields.erase(changedFields.begin() + static_cast<std::ptrdiff_t>(f));
          } else {
            changedFields[f] = Node::Holding(field, kGarbage);
          }
          const Outcome outcome = method.Answer(valid.WithOut(place.out, changed));
          ExpectSameOuts(outcome, full, name);
          const Node* read = outcome.Find(name) ? Named(*outcome.Find(name), path) : nullptr;
          ASSERT_NE(read, nullptr) << outcome;
          for (const Node& other : fullStructure->children) {
            if (other.name != field) {
              EXPECT_EQ(read->Child(other.name) ? read->Child(other.name)->Text() : "", other.Text());
            }
          }
          if (missing && keptField) {
            EXPECT_EQ(Comparable(read->Child(field)), Comparable(keptField));
          } else if (keptField) {
            ExpectKeptOrText(read->Child(field), keptField, kGarbage);
          }
        }
      }
    }
  });
}

// A packet cut inside an out-argument is no document: refused whole, with the reader's error raised by the
// channel that read it.
TEST(ReplyVariants, AReplyCutShortIsAnError) {
  ForEveryMethod([](Method& method, const Reply& valid, const Outcome&, const Outcome&) {
    const std::string whole = valid.With(valid.outs);
    size_t at = xidltest::Packet(valid.reply.open + valid.result.Text()).size() - std::string("</XML_SERIALIZER>").size();
    std::vector<std::string> cuts;
    for (const Node& out : valid.outs) {
      const size_t length = out.Text().size();
      cuts.push_back(whole.substr(0, at + length / 2));
      at += length;
    }
    if (cuts.empty()) cuts.push_back(whole.substr(0, whole.size() / 2));
    for (const std::string& cut : cuts) {
      const Outcome outcome = method.Answer(cut);
      EXPECT_TRUE(outcome.raised) << outcome;
      EXPECT_NE(outcome.code, 0u) << outcome;
    }
  });
}

// A reply nested deeper than the readers accept is refused whole, before anything of it is read.
TEST(ReplyVariants, AReplyNestedTooDeeplyIsAnError) {
  std::string levels;
  for (uint32_t level = 0; level < kMaxXmlDepth; ++level) levels += "<d>";
  for (uint32_t level = 0; level < kMaxXmlDepth; ++level) levels += "</d>";
  const Node deep = Node::Raw("d", levels);
  ForEveryMethod([&](Method& method, const Reply& valid, const Outcome&, const Outcome&) {
    std::vector<Node> outs = valid.outs;
    if (outs.empty()) {
      outs.push_back(deep);
    } else {
      outs.front().Open();
      outs.front().children.push_back(deep);
    }
    const Outcome outcome = method.Answer(valid.With(outs));
    EXPECT_TRUE(outcome.raised) << outcome;
    EXPECT_NE(outcome.code, 0u) << outcome;
  });
}

// Every polymorphic value in a reply, its tag changed to one no kind has, or its kind's fields removed: the
// value reads as an empty envelope does (the pointer as it was; in a list, an empty entry), everything else
// as before, and the call's result stands.
TEST(ReplyVariants, APolymorphicValueOfNoKnownKindReadsAsAnEmptyOne) {
  size_t envelopes = 0;
  // The library reports the tags without kind of most families as failed checks, as it should.
  testing::internal::CaptureStderr();
  ForEveryMethod([&](Method& method, const Reply& valid, const Outcome&, const Outcome&) {
    for (const Xidl::Sample::PolymorphicEnvelope& family : Xidl::Sample::PolymorphicEnvelopes()) {
      for (size_t n = 0; n < valid.outs.size(); ++n) {
        const auto isEnvelope = [&](const Node& node) {
          return node.name == family.element && node.Child(family.tag) && node.Child("impl");
        };
        for (const Path& path : Find(valid.outs[n], isEnvelope)) {
          ++envelopes;
          SCOPED_TRACE(std::string(family.element) + " in " + valid.outs[n].name);
          Node emptied = valid.outs[n];
          Edit(emptied, path).children.clear();
          Node unknown = valid.outs[n];
          for (Node& child : Edit(unknown, path).children)
            if (child.name == family.tag) child = Node::Holding(family.tag, family.unknownTag);
          Node withoutFields = valid.outs[n];
          auto& parts = Edit(withoutFields, path).children;
          parts.erase(std::remove_if(parts.begin(), parts.end(), [](const Node& part) { return part.name == "impl"; }),
                      parts.end());
          const Outcome empty = method.Answer(valid.WithOut(n, emptied));
          EXPECT_FALSE(empty.raised) << empty;
          EXPECT_EQ(empty.code, 0u) << empty;
          {
            SCOPED_TRACE("a tag of no kind");
            ExpectSameOuts(method.Answer(valid.WithOut(n, unknown)), empty);
          }
          SCOPED_TRACE("a kind without its fields");
          ExpectSameOuts(method.Answer(valid.WithOut(n, withoutFields)), empty);
        }
      }
    }
  });
  testing::internal::GetCapturedStderr();
  // The samples do hold polymorphic values, so their absence above would mean nothing was tried.
  EXPECT_GT(envelopes, 0u);
}

// Every object written by its class id in a reply ("shared_ptr" holding "ClassID" and "Object"; the samples
// leave them empty, and the library registers no class): one of a class id the library cannot make, or of
// class id 0, keeps the value the pointer held, and the rest of the reply reads as before. The class id must
// come first: a pointer whose first part is not one reads as an empty pointer, as that reader's own rule says.
TEST(ReplyVariants, AnObjectOfAClassTheLibraryCannotMakeCostsThatPointerAlone) {
  size_t pointers = 0;
  testing::internal::CaptureStderr();  // the library reports the class it cannot make as a failed check
  ForEveryMethod([&](Method& method, const Reply& valid, const Outcome& full, const Outcome&) {
    const auto isEmptyPointer = [](const Node& node) { return node.name == "shared_ptr" && node.children.empty(); };
    for (size_t n = 0; n < valid.outs.size(); ++n) {
      for (const Path& path : Find(valid.outs[n], isEmptyPointer)) {
        ++pointers;
        SCOPED_TRACE("an object in " + valid.outs[n].name);
        const struct {
          const char* classId;
          bool reversed;
        } cases[] = {{"4000000001", false}, {"0", false}, {"4000000001", true}};
        for (const auto& c : cases) {
          SCOPED_TRACE(std::string(c.classId) + (c.reversed ? " after its object" : ""));
          Node changed = valid.outs[n];
          Node& pointer = Edit(changed, path);
          pointer.Open();
          pointer.children = {Node::Holding("ClassID", c.classId), Node::Holding("Object", "", {Node::Holding("Name", "x")})};
          if (c.reversed) std::swap(pointer.children[0], pointer.children[1]);
          ExpectSameOuts(method.Answer(valid.WithOut(n, changed)), full);
        }
      }
    }
  });
  testing::internal::GetCapturedStderr();
  EXPECT_GT(pointers, 0u);
}

}  // namespace
