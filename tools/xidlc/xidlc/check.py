"""Resolves the names in descriptions and refuses what cannot become correct C++: unknown kinds and types,
repeated names, gaps in ordinals, defaults that do not fit their field."""
import re

import os

from .kinds import BUILTINS, FORMS_BY_NAME, RANGES, default_form
from .model import Enum, Interface, Method, Struct

_GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")


class Catalogue:
    """Every declared type of every description read in one run, by qualified name."""

    def __init__(self, descriptions):
        self.descriptions = descriptions
        self.types = {}
        self.interfaces = {}
        self.unit_of = {}         # declaration -> stem of the description that declares it
        for d in descriptions:
            unit = os.path.splitext(os.path.basename(d.path))[0]
            for m in d.modules:
                for decl in m.decls:
                    self.unit_of[decl] = unit
                    table = self.interfaces if isinstance(decl, Interface) else self.types
                    known = table.get(decl.qualified)
                    if known is not None and not (getattr(known, "extern", False) or getattr(decl, "extern", False)):
                        raise decl.where.error(f"{decl.qualified} is declared twice (first at {known.where})")
                    # A real declaration wins over an extern one naming the same type.
                    if known is None or getattr(known, "extern", False):
                        table[decl.qualified] = decl

    def lookup(self, name, module):
        for candidate in (f"{module.name}::{name}", name):
            if candidate in self.types:
                return self.types[candidate]
        return None


def resolve_type(ref, module, catalogue):
    kind = BUILTINS.get(ref.name)
    if kind is not None:
        if len(ref.args) != kind.arity:
            raise ref.where.error(f"{ref.name} takes {kind.arity} type argument(s), not {len(ref.args)}")
        ref.builtin = kind
        for arg in ref.args:
            resolve_type(arg, module, catalogue)
        return
    if ref.args:
        raise ref.where.error(f"unknown container kind {ref.name!r}")
    decl = catalogue.lookup(ref.name, module)
    if decl is None:
        raise ref.where.error(f"unknown kind or type {ref.name!r}")
    ref.decl = decl


def check_default(field):
    lit = field.default
    if lit is None:
        return
    ref = field.type
    if ref.decl is not None:
        if isinstance(ref.decl, Enum):
            if lit.kind != "name" or lit.value not in {c[0] for c in ref.decl.constants}:
                raise lit.where.error(f"default of {field.name} is not a constant of {ref.decl.qualified}")
            return
        raise lit.where.error(f"structure field {field.name} takes its defaults from its type")
    kind = ref.builtin
    if lit.kind not in kind.literals:
        raise lit.where.error(f"a {kind.name} field cannot default to {lit.kind} {lit.value!r}")
    if kind.name in RANGES:
        lo, hi = RANGES[kind.name]
        if not isinstance(lit.value, int) or not lo <= lit.value <= hi:
            raise lit.where.error(f"default {lit.value!r} of {field.name} does not fit {kind.name}")
    if kind.name == "guid" and not _GUID.fullmatch(lit.value):
        raise lit.where.error(f"default of {field.name} is not a GUID text")


def check_struct(struct, catalogue):
    seen = {}
    for field in struct.fields:
        if field.name in seen:
            raise field.where.error(f"field {field.name} repeats (first at {seen[field.name]})")
        seen[field.name] = field.where
        resolve_type(field.type, struct.module, catalogue)
        check_default(field)
        check_form(field)
        if (field.form.name == "obscured" and field.type.builtin.name == "bytes" and struct.attr("read")
                and not field.attr("noread")):
            raise field.where.error(f"obscured bytes are never read back: give {field.name} noread")
    struct.members = member_order(struct)


def member_order(struct):
    """The C++ declaration order: a field that names its member position takes it, the others fill the
    remaining positions in wire order."""
    n = len(struct.fields)
    slots = [None] * n
    for f in struct.fields:
        position = f.attr("member")
        if position is None:
            continue
        if not 0 <= position < n or slots[position] is not None:
            raise f.where.error(f"member positions of {struct.name} are 0 to {n - 1}, one per field")
        slots[position] = f
    rest = iter(f for f in struct.fields if f.attr("member") is None)
    return [slot if slot is not None else next(rest) for slot in slots]


def check_type_shape(ref):
    """Map keys are strings; containers hold values the forms can write."""
    if ref.builtin is not None and ref.builtin.name == "map":
        key = ref.args[0]
        if not (key.builtin is not None and key.builtin.name in ("string", "astring")):
            raise key.where.error(f"a map key is a string or astring, not {key}")
    for arg in ref.args:
        check_type_shape(arg)


def check_form(field):
    """Every field gets exactly one form: the one the description names, else the one its type implies."""
    check_type_shape(field.type)
    name = "obscured" if field.attr("obscured") else field.attr("form")
    if field.attr("obscured") and field.attr("form"):
        raise field.where.error(f"{field.name} is obscured and names form {field.attr('form')!r}: choose one")
    if name is None:
        form = default_form(field.type)
        if form is None:
            raise field.where.error(f"no form writes a field of type {field.type}")
    else:
        form = FORMS_BY_NAME.get(name)
        if form is None:
            raise field.where.error(f"unknown form {name!r} of {field.name}")
        if not form.applies(field.type):
            what = "only a string or byte field can be obscured" if name == "obscured" else f"form {name} does not fit"
            raise field.where.error(f"{what}, not {field.name} ({field.type})")
    field.form = form


def check_enum(enum):
    if not (enum.base.name in RANGES and not enum.base.args):
        raise enum.base.where.error(f"an enumeration is based on an integer kind, not {enum.base.name!r}")
    enum.base.builtin = BUILTINS[enum.base.name]
    names, values = {}, {}
    lo, hi = RANGES[enum.base.name]
    for name, value, where in enum.constants:
        if name in names:
            raise where.error(f"constant {name} repeats")
        if not lo <= value <= hi:
            raise where.error(f"constant {name} does not fit {enum.base.name}")
        names[name] = value
        values.setdefault(value, name)


def check_interface(iface, catalogue):
    methods = [s for s in iface.slots if isinstance(s, Method)]
    destructors = [s for s in iface.slots if not isinstance(s, Method)]
    if len(destructors) > 1:
        raise destructors[1].where.error("the destructor pair is placed once")
    ordinals = {}
    for m in methods:
        if m.ordinal in ordinals:
            raise m.where.error(f"ordinal {m.ordinal} repeats (first {ordinals[m.ordinal].name})")
        ordinals[m.ordinal] = m
        # A method first appears in some version of its interface, never after the current one.
        if not 1 <= m.attrs["since"] <= iface.attrs["version"]:
            raise m.where.error(f"method version {m.attrs['since']} of {m.name} is not 1 to the interface "
                                f"version {iface.attrs['version']}")
        names = set()
        for p in m.params:
            if p.name in names:
                raise p.where.error(f"parameter {p.name} repeats")
            names.add(p.name)
            if not 0 <= p.mode <= 8:
                raise p.where.error(f"mode {p.mode} of {p.name} is not 0 to 8")
            resolve_type(p.type, iface.module, catalogue)
            check_type_shape(p.type)
            if p.mode & 4 and p.mode < 8 and not (p.type.builtin and p.type.builtin.name == "string"):
                raise p.where.error(f"only a string parameter can be obscured (mode {p.mode}), not {p.name}")
    expected = set(range(1, len(methods) + 1))
    if set(ordinals) != expected:
        missing = sorted(expected - set(ordinals))
        raise iface.where.error(f"ordinals of {iface.name} are not 1 to {len(methods)}"
                                + (f" (missing {missing})" if missing else ""))
    for base in iface.bases:
        if base not in catalogue.interfaces and f"{iface.module.name}::{base}" not in catalogue.interfaces:
            raise iface.where.error(f"unknown base interface {base!r}")
    if iface.bases:
        # Which component, name and ordinals a base's methods travel under is not described yet.
        raise iface.where.error(f"{iface.name} has a base interface: a derived interface's proxy is not "
                                "generated yet")


def check_bespoke(description, root):
    """Hand-written parts named by a description exist, so the build neither forgets nor repeats them."""
    for m in description.modules:
        for key in ("bespoke", "bespoke_header"):
            path = m.attr(key)
            if path and root is not None and not os.path.isfile(os.path.join(root, path)):
                raise m.where.error(f"{key} part {path!r} does not exist")


# The constant groups of xidl/load_constants.h, and the unit's own work an initialiser may end with.
CONSTANT_GROUPS = ("CA", "KD", "ET", "FN", "GT", "NF", "TS", "RN", "U1", "ZV", "U6")
INITIALISER_WORK = ("types", "registration")


def check_initialisers(description):
    """Each group at most once per initialiser; each kind of own work in exactly one initialiser when the unit
    has such work, and in none when it has not."""
    if not description.initialisers:
        return
    done = {}
    for init in description.initialisers:
        seen = set()
        for group, where in init.groups:
            if group not in CONSTANT_GROUPS:
                raise where.error(f"unknown constant group {group!r} (known: {', '.join(CONSTANT_GROUPS)})")
            if group in seen:
                raise where.error(f"constant group {group} repeats in one initialiser")
            seen.add(group)
        if init.work is not None:
            if init.work not in INITIALISER_WORK:
                raise init.where.error(f"unknown initialiser work {init.work!r} (known: {', '.join(INITIALISER_WORK)})")
            if init.work in done:
                raise init.where.error(f"initialiser work {init.work!r} given twice (first at {done[init.work]})")
            done[init.work] = init.where
    has = {"types": any(isinstance(d, Struct) and not d.extern for m in description.modules for d in m.decls) or
                    any(m.field_traits for m in description.modules),
           "registration": any(isinstance(d, Interface) for m in description.modules for d in m.decls)}
    for work, needed in has.items():
        if needed and work not in done:
            raise description.initialisers[0].where.error(f"no load_constants initialiser does the {work!r} work")
        if not needed and work in done:
            raise done[work].error(f"the unit has no {work!r} work")


def check(descriptions, root=None):
    catalogue = Catalogue(descriptions)
    for d in descriptions:
        check_bespoke(d, root)
        check_initialisers(d)
    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if isinstance(decl, Interface):
                    check_interface(decl, catalogue)
                elif isinstance(decl, Enum):
                    check_enum(decl)
                elif isinstance(decl, Struct) and not decl.extern:
                    check_struct(decl, catalogue)
    return catalogue


def check_order(path, catalogue):
    """The check-in order: one qualified type name per line; each must be declared and appear once."""
    from .diag import Where
    seen = {}
    order = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            name = raw.split("#", 1)[0].strip()
            if not name:
                continue
            where = Where(path, number)
            if name in seen:
                raise where.error(f"{name} is listed twice (first at line {seen[name]})")
            decl = catalogue.types.get(name)
            if decl is None or not isinstance(decl, Struct):
                raise where.error(f"{name} is not a declared structure")
            if not decl.extern and not decl.attr("write"):
                raise where.error(f"{name} has no writer, so it has no factory")
            seen[name] = number
            order.append(decl)
    return order
