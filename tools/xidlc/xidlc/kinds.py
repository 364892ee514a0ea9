"""The value kinds and container shapes a description may use. Each row says how the kind is spelled in C++,
which serializer operations carry it and which literals may default it. Adding a kind is one row here and
its template on the C++ side."""


class Kind:
    def __init__(self, name, cpp, op, literals, arity=0):
        self.name = name
        self.cpp = cpp            # C++ spelling; containers use {0}, {1} for their arguments
        self.op = op              # suffix of Serializer::Write<op> / Deserializer::Read<op>; None for containers
        self.literals = literals  # literal kinds accepted as a default
        self.arity = arity        # number of type arguments (containers)


SCALARS = [
    Kind("bool", "bool", "Bool", ("bool",)),
    Kind("u8", "uint8_t", "UInt8", ("number",)),
    Kind("i8", "int8_t", "Int8", ("number",)),
    Kind("u16", "uint16_t", "UInt16", ("number",)),
    Kind("i16", "int16_t", "Int16", ("number",)),
    Kind("u32", "uint32_t", "UInt32", ("number",)),
    Kind("i32", "int32_t", "Int32", ("number",)),
    Kind("u64", "uint64_t", "UInt64", ("number",)),
    Kind("i64", "int64_t", "Int64", ("number",)),
    Kind("double", "double", "Double", ("number",)),
    Kind("guid", "Common::GuidTemplate<Common::LittleEndian>", "Guid", ("string",)),
    Kind("string", "std::u16string", "String", ("string",)),
    Kind("astring", "std::string", "Utf8String", ("string",)),
    Kind("bytes", "std::vector<uint8_t>", "Blob", ()),
    # A reference-counted byte array and its size: copies share the bytes. Written as "bytes" is.
    Kind("sharedbytes", "Serialization::SharedBuffer", "SharedBlob", ()),
    Kind("error", "Common::Error", "Error", ()),
    Kind("unit", "std::shared_ptr<const Por::View::Unit>", None, ()),  # a Por unit, null for none
]

CONTAINERS = [
    Kind("vector", "std::vector<{0}>", None, (), 1),
    Kind("list", "std::list<{0}>", None, (), 1),
    Kind("set", "std::set<{0}>", None, (), 1),                 # "set", entries in the set's order
    Kind("map", "std::map<{0}, {1}>", None, (), 2),
    Kind("multimap", "std::multimap<{0}, {1}>", None, (), 2),  # "multimap", equal keys in insertion order
    Kind("pair", "std::pair<{0}, {1}>", None, (), 2),         # "first", "second"
    Kind("optional", "Core::Optional<{0}>", None, (), 1),      # "optional_type": "is_null", "value"
    Kind("checked", "Core::CheckedOptional<{0}>", None, (), 1),  # "checked_type": "is_init", "value"
    Kind("flagged", "Core::FlaggedOptional<{0}>", None, (), 1),  # "optional": "is_init", "value"
    Kind("shared", "std::shared_ptr<{0}>", None, (), 1),       # "shared_ptr" > "raw_ptr" > "ptr_mark", "ptr_value"
]

# Kinds whose default literal is that of the value they hold.
OPTIONALS = ("optional", "checked", "flagged")

BUILTINS = {k.name: k for k in SCALARS + CONTAINERS}

# Ranges of the integer kinds, for checking defaults.
RANGES = {
    "u8": (0, 2**8 - 1), "i8": (-2**7, 2**7 - 1), "u16": (0, 2**16 - 1), "i16": (-2**15, 2**15 - 1),
    "u32": (0, 2**32 - 1), "i32": (-2**31, 2**31 - 1), "u64": (0, 2**64 - 1), "i64": (-2**63, 2**63 - 1),
}


class Form:
    """One element form of a field: which types it serves and the template calls that write and read it.
    Forms marked opt_in are chosen by the description (an attribute), never by the type alone."""

    def __init__(self, name, applies, write, read, opt_in=False):
        self.name = name
        self.applies = applies    # TypeRef -> bool, on a resolved type
        self.write = write        # C++ function: (serializer, name, value, field traits, version)
        self.read = read          # C++ function: (deserializer, name, value)
        self.opt_in = opt_in


def _builtin(*names):
    return lambda t: t.builtin is not None and t.builtin.name in names


def _declared(kind):
    return lambda t: t.decl is not None and type(t.decl).__name__ in kind


FORMS = [
    Form("plain", lambda t: t.builtin is not None and t.builtin.op is not None,
         "Serialization::WriteField", "Serialization::ReadField"),
    Form("nested", _declared(("Struct", "Extern")), "Serialization::WriteField", "Serialization::ReadField"),
    Form("enum", _declared(("Enum",)), "Serialization::WriteField", "Serialization::ReadField"),
    Form("optional", _builtin("optional"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("checked", _builtin("checked"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("flagged", _builtin("flagged"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("shared", _builtin("shared"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("vector", _builtin("vector"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("list", _builtin("list"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("set", _builtin("set"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("map", _builtin("map"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("multimap", _builtin("multimap"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("unit", _builtin("unit"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("pair", _builtin("pair"), "Serialization::WriteField", "Serialization::ReadField"),
    Form("polymorphic", _declared(("Polymorphic",)), "Serialization::WriteField", "Serialization::ReadField"),
    Form("serializable", _declared(("Serializable",)), "Serialization::WriteField", "Serialization::ReadField"),
    Form("obscured", _builtin("string", "bytes"), "Serialization::WriteObscuredField",
         "Serialization::ReadObscuredField", opt_in=True),   # bytes: written only, never read back
    # The element opened around the value, the value written inside it unnamed: a packet reads as "plain".
    Form("enclosed", lambda t: t.builtin is not None and t.builtin.op is not None,
         "Serialization::WriteEnclosedField", "Serialization::ReadField", opt_in=True),
]

FORMS_BY_NAME = {f.name: f for f in FORMS}


def default_form(ref):
    for form in FORMS:
        if not form.opt_in and form.applies(ref):
            return form
    return None
