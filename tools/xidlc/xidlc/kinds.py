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
    """An element form a field takes where it differs from the one every kind and declared type has (the
    element named after the field, the value written by its type's template). Each is a flag of the field's
    description and of its field table entry (FieldEntry in enterprise/serialize/forms.h)."""

    def __init__(self, name, applies, fits):
        self.name = name
        self.applies = applies    # TypeRef -> bool, on a resolved type
        self.fits = fits          # what it applies to, for the refusal


def _builtin(*names):
    return lambda t: t.builtin is not None and t.builtin.name in names


# The form of every field that names none.
FIELD = Form("field", lambda t: True, "any value")

OPT_IN_FORMS = [
    Form("obscured", _builtin("string", "bytes"), "a string or byte field"),   # bytes: written only, never read back
    # The element opened around the value, the value written inside it unnamed: a packet reads as "field".
    Form("enclosed", lambda t: t.builtin is not None and t.builtin.op is not None, "a plain value"),
]
