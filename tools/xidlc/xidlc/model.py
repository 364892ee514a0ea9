"""What a description says, as plain objects. The parser fills them; the checker resolves and validates them;
the emitters read them."""


class TypeRef:
    """A type as written: a builtin kind, a container of types, or the name of a declared type."""

    def __init__(self, name, args, where):
        self.name = name          # "u32", "vector", "ArchiveManagement::ArchiveInfo", ...
        self.args = args          # type arguments of containers
        self.where = where
        self.builtin = None       # the builtin kind's row, once resolved
        self.decl = None          # the declared struct or enum, once resolved

    def __str__(self):
        return self.name + (f"<{', '.join(map(str, self.args))}>" if self.args else "")


class Attributes(dict):
    """A declaration's attributes by key, and where each key is written."""

    def __init__(self):
        super().__init__()
        self.where = {}


class Names(list):
    """A parenthesised list of names, and where each is written."""

    def __init__(self, names, wheres):
        super().__init__(names)
        self.wheres = wheres


class Node:
    """Common shape of declarations: a name, attributes and where it was written."""

    def __init__(self, name, attrs, where):
        self.name = name
        self.attrs = attrs
        self.where = where

    def attr(self, key, default=None):
        return self.attrs.get(key, default)

    def attr_where(self, key):
        """Where the attribute is written; the declaration's place for one not read by the parser."""
        return getattr(self.attrs, "where", {}).get(key, self.where)


class ModuleDecl(Node):
    """A declaration that belongs to a module: named in C++ and on the wire with the module's namespace."""

    def __init__(self, module, name, attrs, where):
        super().__init__(name, attrs, where)
        self.module = module

    @property
    def qualified(self):
        return f"{self.module.name}::{self.name}"


class Module(Node):
    def __init__(self, name, attrs, where):
        super().__init__(name, attrs, where)
        self.version = attrs["version"]
        self.source = attrs["source"]
        self.field_traits = {}    # field name -> list of (name, kind, value); an empty list is not an absent one
        self.field_traits_where = {}  # field name -> where its traits are written
        self.struct_field_traits = {}  # structure name -> its own table, as field_traits
        self.struct_field_traits_where = {}
        self.decls = []           # structs, enums, externs and interfaces, in description order


class Field(Node):
    def __init__(self, name, type_ref, default, attrs, where):
        super().__init__(name, attrs, where)
        self.type = type_ref
        self.default = default    # Literal or None


class Literal:
    def __init__(self, kind, value, where):
        self.kind = kind          # "number", "string", "bool", "name" or "fields" ([(member, Literal, where)])
        self.value = value
        self.where = where


class Struct(ModuleDecl):
    def __init__(self, module, name, attrs, where):
        super().__init__(module, name, attrs, where)
        self.fields = []          # in wire order
        self.members = []         # in C++ declaration order, once checked
        self.extern = False

    @property
    def wire_name(self):
        return self.attr("wire", self.qualified)

    @property
    def version(self):
        return self.attr("version", self.module.version)


class Extern(Struct):
    """A type written in hand-made C++ that descriptions may use as a field or parameter."""

    def __init__(self, module, name, attrs, where):
        super().__init__(module, name, attrs, where)
        self.extern = True


class Enum(ModuleDecl):
    def __init__(self, module, name, base, attrs, where):
        super().__init__(module, name, attrs, where)
        self.base = base
        self.constants = []       # (name, value, where)


class ModeConstant:
    """One ParameterMode constant of enterprise/common/ipc/request.h: its name there and its value."""

    def __init__(self, constant, value):
        self.constant = constant
        self.value = value

    def __repr__(self):
        return self.constant


# The ParameterMode constants of enterprise/common/ipc/request.h, the one table the generator decodes a mode
# with (tests/test_modes.py holds it to that header): the direction in the low bits, kModeObscure added for
# a string that travels obscured. Modes from MODE_UNSENT on are neither written nor read; descriptions use
# modes 0 to MODE_UNSENT.
BY_TYPE, IN, OUT, IN_OUT = DIRECTIONS = (ModeConstant("kModeByType", 0), ModeConstant("kModeIn", 1),
                                         ModeConstant("kModeOut", 2), ModeConstant("kModeInOut", 3))
OBSCURE = ModeConstant("kModeObscure", 4)
UNSENT = ModeConstant("kModeUnsent", 8)
MODE_UNSENT = UNSENT.value
MODE_CONSTANTS = {d.constant: d.value for d in (*DIRECTIONS, OBSCURE, UNSENT)}


class Param(Node):
    """A parameter: its C++ passing and its mode, the number the request runtime receives. What the mode
    means is decoded here only (direction, obscured, reply_seen), for a mode the checks accepted."""

    def __init__(self, name, type_ref, passing, attrs, where):
        super().__init__(name, attrs, where)
        self.type = type_ref
        self.passing = passing    # "const&" (in), "&" (in/out), "value"
        self.mode = attrs.get("mode", 0)
        self.wire = attrs.get("wire", name)

    @property
    def direction(self):
        """The mode with kModeObscure cleared, one of DIRECTIONS; None for a mode neither written nor read."""
        if self.mode >= MODE_UNSENT:
            return None
        return DIRECTIONS[self.mode & ~OBSCURE.value]

    @property
    def obscured(self):
        """Whether the argument travels obscured (only a string can, which the checks see to)."""
        return self.mode < MODE_UNSENT and bool(self.mode & OBSCURE.value)

    @property
    def reply_seen(self):
        """Whether the reply's value is read back into the caller's object: only a non-const reference takes
        it, in every direction that reads (kModeByType reads back what a reference passes)."""
        return self.passing == "&" and self.direction not in (None, IN)


class Method(Node):
    def __init__(self, ordinal, name, attrs, params, where):
        super().__init__(name, attrs, where)
        self.ordinal = ordinal
        self.since = attrs["since"]
        self.params = params


class Destructor:
    """Where the destructor pair sits among an interface's virtual operations."""

    def __init__(self, where):
        self.where = where


class Interface(ModuleDecl):
    def __init__(self, module, name, bases, attrs, where):
        super().__init__(module, name, attrs, where)
        self.bases = bases
        self.slots = []           # Method and Destructor entries in virtual-table order

    @property
    def methods(self):
        return sorted((s for s in self.slots if isinstance(s, Method)), key=lambda m: m.ordinal)


class Initialiser:
    """One load-time initialiser of the unit: the shared constant groups it builds, in order, and the unit's
    own work that follows them ("types": trait lists and field traits; "registration": component
    information; None: nothing)."""

    def __init__(self, groups, work, where):
        self.groups = groups      # [(group name, where)]
        self.work = work
        self.where = where


class Description:
    """Everything read from one .xidl file."""

    def __init__(self, path):
        self.path = path
        self.modules = []
        self.initialisers = []    # Initialiser entries in build order; none: one initialiser, no constants
