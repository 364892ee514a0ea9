"""Polymorphic families: an abstract class whose objects travel through shared pointers in an envelope that
names their concrete class by a tag.

    // The abstract class, its envelope and its classes by tag. "tag_element" names the tag's element in the
    // envelope, "tag_operation" the tag's virtual operation (pure in the base); "castable" derives the base
    // from Common::DynamicCasterImpl and makes every concrete constructor register the class's cast name.
    // "unknown" and lines() give the assertion of a tag without class.
    polymorphic ConfigurationBase element "ConfigurationBase" tag_element "polyType" tag_type u32
            tag_operation GetKind castable slots(destructor, Cast, GetKind)
            writer "WriteConfigurationBasePtr" reader "ReadConfigurationBasePtr"
            unknown "Unknown polymorph type of Configuration!" source "xidl/x_polytypes" lines(write 109, read 217) {
        ProtectionConfiguration = 0;
        WumoConfiguration = 6, 13, 14, 17;     // one class under several tags
    }

    // A concrete class: a structure with the base; its tag is a fixed number ("tag_number") or the value of a
    // member ("tag_member").
    struct ProtectionConfiguration base ConfigurationBase tag_number 0 write read { Enabled bool; }
    struct WumoConfiguration base ConfigurationBase tag_member Category write read { Category u32 = 6; }

A field, container entry or parameter of the family's type holds a std::shared_ptr to the abstract class.
A class of the family may be left out of its classes by tag (it is then written without "impl").

    // "carries F": the abstract class has a bool member F (false by default) that the envelope writes and
    // reads right after the tag; the concrete writers never touch it. "silent": the reader makes no
    // assertion report on a tag without class (the pointer is left as it was all the same).
    polymorphic Alarm element "Alarm" tag_element "polyType" tag_type u32 tag_operation GetPolyType
            slots(GetPolyType, destructor) carries OnceADayFlag silent writer "WriteAlarmPtr" reader "ReadAlarmPtr"
            unknown "Unknown polymorph type of Alarm!" lines(write 40, read 90) {
        TimeAlarm = 1;
    }
    struct TimeAlarm base Alarm tag_number 1 write read { Hour u32; }
    struct Plan write read { Configuration ConfigurationBase; Alarms list<Alarm>; }

How the tag is reported and the order of the virtual operations are facts of the class table that hosts
compile against, so each family states both; the generator never assumes one order for all. "slots" lists the
virtual operations of the abstract class in table order: "destructor" (the complete and the deleting
destructor, two slots), the tag's operation where "tag_operation" names one, and in a castable family "Cast", which
the cast base declares: that base fixes the destructor pair and Cast as the first entries, so a castable
family's slots begin "destructor, Cast". "tag_member" instead of "tag_operation" makes the tag a data member
of the abstract class, its first member, which the envelope writer reads directly; there is then no virtual
operation but the destructor pair. So calendars (tag operation first) say slots(GetPolyType, destructor),
configurations (castable) slots(destructor, Cast, GetKind), and extended-disk contexts (a tag member)
slots(destructor).

A structure of a tag_member family reports its tag by tag_member naming that member too: the field stays in
the structure's field list (its writer writes it, its default is the code the constructor gives the base), but
it is declared by the abstract class. "via V" gathers the other members of several concrete classes in one
intermediate class V between them and the abstract class; those classes share their members and their
elements, so an object of any of them may hold the tag of another and is then written as that one.

    polymorphic Context element "Context" tag_element "Opcode" tag_type u32 tag_member Opcode slots(destructor)
            writer "WriteContextPtr" reader "ReadContextPtr" unknown "Unknown context!" lines(write 12, read 34) {
        CreateVolumeContext = 1;
        ResizeVolumeContext = 2;
    }
    struct CreateVolumeContext base Context via VolumeContext tag_member Opcode write read { Opcode u32 = 1; Volume u32; }
    struct ResizeVolumeContext base Context via VolumeContext tag_member Opcode write read { Opcode u32 = 2; Volume u32; }
"""
from .model import ModuleDecl

ATTRIBUTES = {"element": "string", "tag_element": "string", "tag_type": "name", "tag_operation": "name",
              "tag_member": "name",
              "slots": "names", "castable": "flag", "writer": "string", "reader": "string", "unknown": "string",
              "source": "string", "lines": ("write", "read"), "carries": "name", "silent": "flag"}
REQUIRED = ("element", "tag_element", "tag_type", "slots", "writer", "reader", "unknown", "lines")

STRUCT_ATTRIBUTES = {"base": "name", "tag_number": "int", "tag_member": "name", "via": "name"}


class Polymorphic(ModuleDecl):
    def __init__(self, module, name, attrs, where):
        super().__init__(module, name, attrs, where)
        self.tagged = []          # (class name, [tags], where), in description order; resolved: .classes
        self.classes = []         # [(Struct, [tags])]
        self.extern = False


# ---- Parsing -----------------------------------------------------------------------------------------------

def parse(parser):
    where = parser.next().where
    name = parser.name("an abstract class name").text
    attrs = parser.attributes("polymorphic", stop=("{",))
    for key in REQUIRED:
        if key not in attrs:
            raise where.error(f"polymorphic needs the attribute {key!r}")
    if ("tag_operation" in attrs) == ("tag_member" in attrs):
        raise where.error(f"polymorphic {name} reports its tag by tag_operation or by tag_member, exactly one")
    decl = Polymorphic(parser.module, name, attrs, where)
    check_slots(decl)
    parser.expect("{")
    while not parser.accept("}"):
        cls = parser.name("a concrete class name")
        parser.expect("=")
        tags = [parser.integer()]
        while parser.accept(","):
            tags.append(parser.integer())
        parser.expect(";")
        decl.tagged.append((cls.text, tags, cls.where))
    parser.module.decls.append(decl)


# ---- Checking ----------------------------------------------------------------------------------------------

# The entries a castable family's table inherits from the cast base, first in its order.
CAST_BASE_SLOTS = ("destructor", "Cast")


def check_slots(decl):
    """The slot order names each virtual operation of the abstract class once (the destructor pair, the tag's
    operation where there is one, the cast base's Cast in a castable family), and begins with what its base
    fixes."""
    slots = decl.attrs["slots"]
    where = decl.attr_where("slots")
    prefix = CAST_BASE_SLOTS if decl.attr("castable") else ()
    operation = decl.attr("tag_operation")
    expected = list(prefix or ("destructor",)) + ([operation] if operation else [])
    if sorted(slots) != sorted(expected):
        raise where.error(f"slots of {decl.name} list its virtual operations once each: {', '.join(expected)}")
    if tuple(slots[:len(prefix)]) != prefix:
        raise where.error(f"{decl.name} is castable: its table begins with the cast base's "
                          f"{', '.join(prefix)}, so slots({', '.join(prefix)}, ...)")

def check_family(decl, catalogue, resolve_type):
    from .model import TypeRef
    ref = TypeRef(decl.attrs["tag_type"], [], decl.where)
    resolve_type(ref, decl, catalogue)
    if ref.builtin is None and ref.decl is None:
        raise decl.where.error(f"tag type {ref} has no form")
    decl.tag_type = ref
    seen = {}
    for cls_name, tags, where in decl.tagged:
        cls = catalogue.lookup(cls_name, decl.module)
        if cls is None or type(cls).__name__ != "Struct" or cls.attr("base") != decl.name:
            raise where.error(f"{cls_name} is not a structure with base {decl.name}")
        if not (cls.attr("write") and cls.attr("read")):
            raise where.error(f"a class of {decl.name} has a writer and a reader: {cls_name} lacks one")
        for tag in tags:
            if tag in seen:
                raise where.error(f"tag {tag} of {decl.name} repeats (first {seen[tag]})")
            seen[tag] = cls_name
        fixed = cls.attr("tag_number")
        if fixed is not None and tags != [fixed]:
            raise where.error(f"{cls_name} reports tag number {fixed}; its tags are [{fixed}], not {tags}")
        decl.classes.append((cls, tags))
    groups = {}
    for cls, _ in decl.classes:
        if cls.attr("via") is not None:
            groups.setdefault(cls.attr("via"), []).append(cls)
    for via, members in groups.items():
        shape = [(f.name, str(f.type)) for f in intermediate_members(members[0])]
        for cls in members[1:]:
            if [(f.name, str(f.type)) for f in intermediate_members(cls)] != shape:
                raise cls.where.error(f"{cls.name} shares {via} with {members[0].name} but not its members")


def check_member(struct, catalogue, resolve_type):
    """A structure with a base names a polymorphic family and exactly one way of reporting its tag."""
    from .model import TypeRef
    base = struct.attr("base")
    if base is None:
        if struct.attr("tag_number") is not None or struct.attr("tag_member") is not None:
            raise struct.where.error(f"{struct.name} reports a tag but has no base")
        return
    ref = TypeRef(base, [], struct.where)
    resolve_type(ref, struct, catalogue)   # declared before, or its header included
    family = ref.decl
    if not isinstance(family, Polymorphic):
        raise struct.where.error(f"base {base} of {struct.name} is not a polymorphic family")
    struct.family = family
    if (struct.attr("tag_number") is None) == (struct.attr("tag_member") is None):
        raise struct.where.error(f"{struct.name} reports its tag by tag_number or by tag_member, exactly one")
    field = struct.attr("tag_member")
    if field is not None and field not in {f.name for f in struct.fields}:
        raise struct.where.error(f"tag_member {field} is not a field of {struct.name}")
    member = family.attr("tag_member")
    if member is not None:
        tag = next((f for f in struct.fields if f.name == field), None)
        if field != member or tag.default is None:
            raise struct.where.error(f"{struct.name} reports the tag of {family.name} by tag_member {member} "
                                     f"with a default (its own code)")
    via = struct.attr("via")
    if via is not None and catalogue.lookup(via, struct.module) is not None:
        raise struct.where.error(f"via {via} of {struct.name} names an existing type")


def own_members(struct):
    """The members a concrete class declares itself, in declaration order: not the tag member (the abstract
    class holds it), and none when an intermediate class holds them."""
    family = getattr(struct, "family", None)
    if family is None:
        return struct.members
    if struct.attr("via") is not None:
        return []
    return [f for f in struct.members if f.name != family.attr("tag_member")]


def intermediate_members(struct):
    return [f for f in struct.members if f.name != struct.family.attr("tag_member")]


def sharers(family, cls):
    """The classes whose objects the entry of cls may be written from: those that share its members (the same
    intermediate class), or cls alone."""
    via = cls.attr("via")
    if via is None:
        return [cls]
    return [c for c, _ in family.classes if c.attr("via") == via]


# ---- C++ ---------------------------------------------------------------------------------------------------

def tag_cpp(decl, cpp_type):
    return cpp_type(decl.tag_type)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def slot_lines(decl, name, tag, override):
    """The class's virtual operations in the family's slot order. Each is declared explicitly, the destructor
    too: an implicit one would take the last slot."""
    lines = []
    for slot in decl.attrs["slots"]:
        if slot == "Cast":
            continue   # inherited from the cast base, which also fixes its place
        if slot == "destructor":
            lines.append(f"  ~{name}() override;\n" if override or decl.attr("castable") else f"  virtual ~{name}();\n")
        elif override:
            lines.append(f"  {tag} {slot}() const override;\n")
        else:
            lines.append(f"  virtual {tag} {slot}() const = 0;\n")
    return "".join(lines)


def base_decl(out, decl, cpp_type):
    tag = tag_cpp(decl, cpp_type)
    base = " : public ::Common::DynamicCasterImpl" if decl.attr("castable") else ""
    member = decl.attr("tag_member")
    # An object's cast entries name the object itself, so castable objects are not copied; the others are
    # plain values that their holders copy.
    copy = (f"  // An object's cast entries name the object itself, so objects are not copied.\n"
            f"  {decl.name}(const {decl.name}&) = delete;\n"
            f"  {decl.name}& operator=(const {decl.name}&) = delete;\n") if decl.attr("castable") else (
            f"  {decl.name}(const {decl.name}&) = default;\n"
            f"  {decl.name}& operator=(const {decl.name}&) = default;\n")
    tag_field = (f"  // The tag, set by each concrete class's constructor.\n  {tag} {member};\n") if member else ""
    carried = (f"  // Written and read by the envelope, never by the concrete class.\n"
               f"  bool {decl.attrs['carries']} = false;\n") if decl.attr("carries") else ""
    made = (f"\n protected:\n  explicit {decl.name}({tag} tag) : {member}(tag) {{}}\n" if member else
            f"  {decl.name}() = default;\n")
    out.append(f"// The abstract class of a polymorphic family; its objects are held through shared pointers.\n"
               f"class {decl.name}{base} {{\n public:\n"
               + ("" if member else made) + copy + slot_lines(decl, decl.name, tag, False) + tag_field + carried +
               (made if member else "") + "};\n\n"
               f"Serialization::Serializer& {decl.attrs['writer']}(Serialization::Serializer& serializer, "
               f"const std::shared_ptr<{decl.name}>& value);\n"
               f"Serialization::Deserializer& {decl.attrs['reader']}(Serialization::Deserializer& deserializer, "
               f"std::shared_ptr<{decl.name}>& value);\n\n")


def first_of_its_intermediate(s):
    """Whether s is the first structure of its module that names its intermediate class."""
    via = s.attr("via")
    for d in s.module.decls:
        if getattr(d, "family", None) is s.family and d.attr("via") == via:
            return d is s
    return False


def intermediate_decl(s, cpp_type, member_line):
    """The intermediate class that holds the members its concrete classes share, before the first of them."""
    if s.attr("via") is None or not first_of_its_intermediate(s):
        return ""
    family = s.family
    via = s.attr("via")
    tag = tag_cpp(family, cpp_type)
    names = [d.name for d in s.module.decls if getattr(d, "family", None) is family and d.attr("via") == via]
    made = (f"  explicit {via}({tag} tag) : {family.name}(tag) {{}}\n" if family.attr("tag_member") else
            f"  {via}() = default;\n")
    return (f"// The members that {', '.join(names)} share.\n"
            f"struct {via} : public {family.name} {{\n"
            f"  ~{via}() override;\n" + "".join(member_line(f) for f in intermediate_members(s)) +
            f"\n protected:\n" + made + "};\n\n")


def member_head(s, cpp_type):
    """The opening of a concrete class: its base and the operations it overrides, in slot order."""
    family = s.family
    tag = tag_cpp(family, cpp_type)
    return (f"struct {s.name} final : public {s.attr('via') or family.name} {{\n"
            f"  {s.name}();\n" + slot_lines(family, s.name, tag, True))


def member_source(out, s, cpp_type, cpp_value, cpp_literal):
    family = s.family
    tag = tag_cpp(family, cpp_type)
    register = (f"  RegisterCast(::Common::CastName<{s.name}>(), this);\n" if family.attr("castable") else "")
    if s.attr("via") is not None and first_of_its_intermediate(s):
        out.append(f"{s.attr('via')}::~{s.attr('via')}() = default;\n\n")
    member = family.attr("tag_member")
    if member is not None:
        code = next(f for f in s.fields if f.name == member)
        init = f" : {s.attr('via') or family.name}({cpp_literal(code)})"
    else:
        init = ""
    out.append(f"{s.name}::{s.name}(){init} {{\n{register}}}\n{s.name}::~{s.name}() = default;\n")
    if family.attr("tag_operation") is not None:
        value = s.attr("tag_member") or cpp_value(family.tag_type, s.attr("tag_number"))
        out.append(f"{tag} {s.name}::{family.attrs['tag_operation']}() const {{ return {value}; }}\n")
    out.append("\n")


def description(out, decl, cpp_type):
    q = f"::{decl.qualified}"
    tag = tag_cpp(decl, cpp_type)
    lines = decl.attrs["lines"]
    expression = cpp_string("!" + cpp_string(decl.attrs["unknown"]))
    source = cpp_string(decl.attr("source", decl.module.source))
    out.append(f"template <>\nstruct XidlPolymorphic<{q}> {{\n"
               f"  using Tag = {tag};\n"
               f"  static constexpr const char* kElement = {cpp_string(decl.attrs['element'])};\n"
               f"  static constexpr const char* kTagElement = {cpp_string(decl.attrs['tag_element'])};\n"
               f"  static constexpr PolymorphicSites kSites{{{source}, {expression}, {lines['write']}, "
               f"{lines['read']}}};\n"
               + (f"  static Tag TagOf(const {q}& value) {{ return value.{decl.attrs['tag_member']}; }}\n"
                  if decl.attr("tag_member") else
                  f"  static Tag TagOf(const {q}& value) {{ return value.{decl.attrs['tag_operation']}(); }}\n") +
               f"  static constexpr bool kSilentRead = {'true' if decl.attr('silent') else 'false'};\n"
               + (f"  static constexpr const char* kCarried = {cpp_string(decl.attrs['carries'])};\n"
                  f"  static bool& Carried({q}& value) {{ return value.{decl.attrs['carries']}; }}\n"
                  f"  static bool Carried(const {q}& value) {{ return value.{decl.attrs['carries']}; }}\n"
                  if decl.attr("carries") else "") +
               f"  static const PolymorphicKind<{q}, Tag>* Find(const Tag& tag);\n}};\n\n")


def source(out, decl, cpp_type, cpp_value):
    q = f"::{decl.qualified}"
    tag = tag_cpp(decl, cpp_type)
    name = decl.name
    out.append(f"{name}::~{name}() = default;\n\n"
               f"Serialization::Serializer& {decl.attrs['writer']}(Serialization::Serializer& serializer, "
               f"const std::shared_ptr<{name}>& value) {{\n"
               f"  Serialization::WritePolymorphic(serializer, value);\n  return serializer;\n}}\n\n"
               f"Serialization::Deserializer& {decl.attrs['reader']}(Serialization::Deserializer& deserializer, "
               f"std::shared_ptr<{name}>& value) {{\n"
               f"  Serialization::ReadPolymorphic(deserializer, value);\n  return deserializer;\n}}\n\n")
    rows = []
    for cls, tags in decl.classes:
        c = f"::{cls.qualified}"
        sharing = sharers(decl, cls)
        classes = ", ".join([c] + ([f"::{o.qualified}" for o in sharing] if len(sharing) > 1 else []))
        for t in tags:
            rows.append(f"      {{{cpp_value(decl.tag_type, t)}, {{{cpp_value(decl.tag_type, t)}, "
                        f"&Serialization::WritesAs<{q}, {classes}>, "
                        f"&Serialization::CreateKind<{q}, {c}>, &Serialization::WriteKind<{q}, {classes}>, "
                        f"&Serialization::ReadKind<{q}, {c}>}}}},\n")
    out.append(f"}}  // namespace {decl.module.name}\n\n"
               f"// The kinds of {decl.qualified} by tag, built at load.\n"
               f"const Serialization::PolymorphicKind<{q}, {tag}>* Serialization::XidlPolymorphic<{q}>::Find("
               f"const {tag}& tag) {{\n"
               f"  static const std::map<{tag}, PolymorphicKind<{q}, {tag}>> kinds = {{\n"
               + "".join(rows) +
               f"  }};\n  const auto found = kinds.find(tag);\n"
               f"  return found == kinds.end() ? nullptr : &found->second;\n}}\n\n"
               f"namespace {decl.module.name} {{\n\n")


def load_step(decl, cpp_type):
    return f"Serialization::XidlPolymorphic<::{decl.qualified}>::Find({tag_cpp(decl, cpp_type)}{{}})"


def class_units(decl, catalogue):
    """The units whose headers the table of classes by tag needs."""
    return sorted({catalogue.unit_of[cls] for cls, _ in decl.classes})
