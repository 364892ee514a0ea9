"""Resolves the names in descriptions and refuses what cannot become correct C++: unknown kinds and types,
repeated names, gaps in ordinals, defaults that do not fit their field."""
import re

import os

from .diag import DescriptionError
from .kinds import BUILTINS, FIELD, OPT_IN_FORMS, RANGES
from . import polymorphic, serializable
from .model import IN_OUT, MODE_UNSENT, OUT, Enum, Interface, Method, Struct

# C++20 keywords and alternative tokens: as an identifier in generated code they fail only inside the compiler.
CPP_KEYWORDS = frozenset("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
    compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
    default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
    int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
    template this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
    wchar_t while xor xor_eq""".split())


def check_identifier(name, where, what):
    """Keywords, and the names the C++ implementation reserves (a double underscore anywhere, a leading
    underscore), are refused at the description's line rather than in the compiler's output."""
    for part in name.split("::"):
        if part in CPP_KEYWORDS:
            raise where.error(f"{what} {name} is a C++ keyword")
        if part.startswith("_") or "__" in part:
            raise where.error(f"{what} {name} is a name reserved to the C++ implementation")


_GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")


class Catalogue:
    """Every declared type of every description read in one run, by qualified name."""

    def __init__(self, descriptions):
        self.descriptions = descriptions
        self.types = {}
        self.interfaces = {}
        self.unit_of = {}         # declaration -> stem of the description that declares it
        self.position = {}        # declaration -> its place in its description, for declare-before-use
        self.includes = {}        # (using unit, used unit) -> where the first such use is written
        for d in descriptions:
            unit = os.path.splitext(os.path.basename(d.path))[0]
            for m in d.modules:
                for decl in m.decls:
                    self.unit_of[decl] = unit
                    self.position[decl] = len(self.position)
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


def resolve_type(ref, user, catalogue):
    """Resolves a type written in the declaration user: a builtin kind, or a type declared before user in the
    same description (the generated header declares in description order), or one of another description,
    whose header the generated one then includes."""
    kind = BUILTINS.get(ref.name)
    if kind is not None:
        if len(ref.args) != kind.arity:
            raise ref.where.error(f"{ref.name} takes {kind.arity} type argument(s), not {len(ref.args)}")
        ref.builtin = kind
        for arg in ref.args:
            resolve_type(arg, user, catalogue)
        return
    if ref.args:
        raise ref.where.error(f"unknown container kind {ref.name!r}")
    decl = catalogue.lookup(ref.name, user.module)
    if decl is None:
        raise ref.where.error(f"unknown kind or type {ref.name!r}")
    ref.decl = decl
    if getattr(decl, "extern", False):
        return
    used, using = catalogue.unit_of[decl], catalogue.unit_of[user]
    if used == using:
        if catalogue.position[decl] > catalogue.position[user]:
            raise ref.where.error(f"{ref.name} is used before its declaration (at {decl.where}): declare it first")
    else:
        catalogue.includes.setdefault((using, used), ref.where)


def check_default(field, catalogue=None):
    if field.default is None:
        return
    from .defaults import check_value
    check_value(field.type, field.default, field.name, check_plain_default,
                lambda member, owner: resolve_type(member.type, owner, catalogue))


def check_plain_default(ref, lit, what):
    kind = ref.builtin
    if lit.kind not in kind.literals:
        raise lit.where.error(f"a {kind.name} field cannot default to {lit.kind} {lit.value!r}")
    if kind.name in RANGES:
        lo, hi = RANGES[kind.name]
        if not isinstance(lit.value, int) or not lo <= lit.value <= hi:
            raise lit.where.error(f"default {lit.value!r} of {what} does not fit {kind.name}")
    if kind.name == "guid" and not _GUID.fullmatch(lit.value):
        raise lit.where.error(f"default of {what} is not a GUID text")


def check_struct(struct, catalogue):
    check_identifier(struct.name, struct.where, "structure")
    seen = {}
    for field in struct.fields:
        check_identifier(field.name, field.where, "field")
        if field.name in seen:
            raise field.where.error(f"field {field.name} repeats (first at {seen[field.name]})")
        seen[field.name] = field.where
        resolve_type(field.type, struct, catalogue)
        if field.default is not None and field.attr("init"):
            raise field.where.error(f"{field.name} has a default and an init: choose one")
        check_default(field, catalogue)
        check_form(field)
        if (field.form.name == "obscured" and field.type.builtin.name == "bytes" and struct.attr("read")
                and not field.attr("noread")):
            raise field.where.error(f"obscured bytes are never read back: give {field.name} noread")


def check_layout(struct):
    """The C++ declaration order, struct.members: a tag member that the abstract class declares (its first
    member), then the members the class declares itself, in the order its layout gives or else in wire order.
    A layout lists each of those once, and nothing else."""
    family = getattr(struct, "family", None)
    tag = family.attr("tag_member") if family is not None else None
    inherited = [f for f in struct.fields if f.name == tag]
    own = {f.name: f for f in struct.fields if f.name != tag}
    layout = struct.attr("layout")
    if layout is None:
        struct.members = inherited + list(own.values())
        return
    placed = {}
    for name, where in zip(layout, layout.wheres):
        if name == tag:
            raise where.error(f"{name} is a member of the abstract class {family.name}, not of {struct.name}: "
                              "leave it out of the layout")
        if name not in own:
            raise where.error(f"layout of {struct.name} names {name}, which is no field of {struct.name}")
        if name in placed:
            raise where.error(f"layout of {struct.name} lists {name} twice (first at {placed[name]})")
        placed[name] = where
    missing = [name for name in own if name not in placed]
    if missing:
        raise struct.attr_where("layout").error(f"layout of {struct.name} lacks {', '.join(missing)}")
    struct.members = inherited + [own[name] for name in layout]


def check_type_shape(ref):
    """Map keys are strings or GUIDs (a container-aware serializer names an entry after its key's text); shared
    pointers hold described structures; containers hold values the forms can write."""
    if ref.builtin is not None and ref.builtin.name == "shared":
        target = ref.args[0]
        if not (target.decl is not None and isinstance(target.decl, Struct)):
            raise target.where.error(f"a shared pointer holds a structure, not {target}")
    if ref.builtin is not None and ref.builtin.name in ("map", "multimap"):
        key = ref.args[0]
        if not (key.builtin is not None and key.builtin.name in ("string", "astring", "guid")):
            raise key.where.error(f"a map key is a string, astring or guid, not {key}")
    for arg in ref.args:
        check_type_shape(arg)


def check_form(field):
    """Every field gets exactly one form: the one its flags name (obscured, enclosed), else the field form
    every type has. A member that is only carried (neither written nor read) may be held as a C++ type the
    kinds do not spell ("cpp"); its described type then only says what it holds, and the wire's shape rules
    do not apply."""
    if field.attr("cpp") is not None and not (field.attr("nowrite") and field.attr("noread")):
        raise field.where.error(f"{field.name} names its C++ type: only a member neither written nor read may")
    if field.attr("cpp") is None:
        check_type_shape(field.type)
    named = [form for form in OPT_IN_FORMS if field.attr(form.name)]
    if len(named) > 1:
        raise field.where.error(f"{field.name} is {' and '.join(f.name for f in named)}: choose one")
    field.form = named[0] if named else FIELD
    if not field.form.applies(field.type):
        raise field.where.error(f"only {field.form.fits} can be {field.form.name}, not {field.name} ({field.type})")


def check_enum(enum):
    check_identifier(enum.name, enum.where, "enumeration")
    if not (enum.base.name in RANGES and not enum.base.args):
        raise enum.base.where.error(f"an enumeration is based on an integer kind, not {enum.base.name!r}")
    enum.base.builtin = BUILTINS[enum.base.name]
    names, values = {}, {}
    lo, hi = RANGES[enum.base.name]
    for name, value, where in enum.constants:
        check_identifier(name, where, "constant")
        if name in names:
            raise where.error(f"constant {name} repeats")
        if not lo <= value <= hi:
            raise where.error(f"constant {name} does not fit {enum.base.name}")
        names[name] = value
        values.setdefault(value, name)


def check_interface(iface, catalogue):
    check_identifier(iface.name, iface.where, "interface")
    methods = [s for s in iface.slots if isinstance(s, Method)]
    destructors = [s for s in iface.slots if not isinstance(s, Method)]
    if len(destructors) > 1:
        raise destructors[1].where.error("the destructor pair is placed once")
    ordinals, method_names = {}, {}
    for m in methods:
        check_identifier(m.name, m.where, "method")
        if m.name in (iface.name, f"{iface.name}_Proxy", f"{iface.name}_ProxyComponent"):
            raise m.where.error(f"method {m.name} has the name of a class it is declared in")
        if m.ordinal in ordinals:
            raise m.where.error(f"ordinal {m.ordinal} repeats (first {ordinals[m.ordinal].name})")
        ordinals[m.ordinal] = m
        if m.name in method_names:
            raise m.where.error(f"method {m.name} repeats (first at {method_names[m.name].where})")
        method_names[m.name] = m
        # A method first appears in some version of its interface, never after the current one.
        if not 1 <= m.attrs["since"] <= iface.attrs["version"]:
            raise m.where.error(f"method version {m.attrs['since']} of {m.name} is not 1 to the interface "
                                f"version {iface.attrs['version']}")
        names = set()
        for p in m.params:
            check_identifier(p.name, p.where, "parameter")
            if p.name == "channel_":
                raise p.where.error("parameter channel_ would hide the proxy's channel")
            if p.name in names:
                raise p.where.error(f"parameter {p.name} repeats")
            names.add(p.name)
            if not 0 <= p.mode <= MODE_UNSENT:
                raise p.where.error(f"mode {p.mode} of {p.name} is not 0 to {MODE_UNSENT}")
            resolve_type(p.type, iface, catalogue)
            check_type_shape(p.type)
            if p.obscured and not (p.type.builtin and p.type.builtin.name == "string"):
                raise p.where.error(f"only a string parameter can be obscured (mode {p.mode}), not {p.name}")
            check_passing(p)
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
    # Without its place the proxy would get neither the destructor pair nor the cast, and its table would
    # start at the first method.
    if not destructors:
        raise iface.where.error(f"interface {iface.name} places its destructor pair among its slots: "
                                "write 'destructor;' where the table has it")


PASSING_NAMES = {"const&": "a const reference", "value": "a value"}


def check_passing(param):
    """An out-argument is read back into the caller's object, so only a non-const reference can carry one:
    a const reference or a value with mode kModeOut or kModeInOut would drop what the reply brings (and
    kModeOut would send nothing either). Where an interface does declare a value with kModeInOut, whose
    reply only the request's own copy takes, the description says so: reply_unseen."""
    unseen = param.attr("reply_unseen")
    if unseen and not (param.passing == "value" and param.direction is IN_OUT):
        raise param.attr_where("reply_unseen").error(
            f"reply_unseen is for a parameter passed by value with mode {IN_OUT.value} ({IN_OUT.constant}), "
            f"not {param.name}")
    if param.passing == "&" or param.direction not in (OUT, IN_OUT) or unseen:
        return
    raise param.where.error(
        f"{param.name} has mode {param.mode} ({param.direction.constant}) but is passed as "
        f"{PASSING_NAMES[param.passing]}, which cannot take the reply's value back: pass it as T& {param.name}")


def check_bespoke(description, root):
    """Hand-written parts named by a description, and the headers of its extern types, exist, so the build
    neither forgets nor repeats them."""
    for m in description.modules:
        check_identifier(m.name, m.where, "module")
        for key in ("bespoke", "bespoke_header"):
            path = m.attr(key)
            if path and root is not None and not os.path.isfile(os.path.join(root, path)):
                raise m.where.error(f"{key} part {path!r} does not exist")
        for decl in m.decls:
            header = decl.attr("header") if isinstance(decl, Struct) and decl.extern else None
            if header and root is not None and not os.path.isfile(os.path.join(root, header)):
                raise decl.where.error(f"header {header!r} of {decl.qualified} does not exist")


def check_field_traits(description):
    """A field_traits key names a field of one of the module's structures: a misspelt key would silently
    drop its traits (an "Obscured" password written in the clear)."""
    for m in description.modules:
        fields = {f.name for d in m.decls if isinstance(d, Struct) and not d.extern for f in d.fields}
        for key, where in m.field_traits_where.items():
            if key not in fields:
                raise where.error(f"field_traits key {key} names no field of a structure of {m.name}")


def check_scopes(descriptions):
    """The names the generated header declares in one namespace, from every description: types, interfaces,
    their proxy classes and the constants of unscoped enumerations."""
    scopes = {}

    def declare(namespace, name, where, what):
        known = scopes.setdefault(namespace, {}).get(name)
        if known is not None:
            raise where.error(f"{what} {namespace}::{name} clashes with the {known[1]} declared at {known[0]}")
        scopes[namespace][name] = (where, what)

    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if getattr(decl, "extern", False):
                    continue
                if isinstance(decl, Struct):
                    declare(m.name, decl.name, decl.where, "structure")
                elif isinstance(decl, serializable.Serializable):
                    declare(m.name, decl.name, decl.where, "serializable class")
                elif isinstance(decl, polymorphic.Polymorphic):
                    declare(m.name, decl.name, decl.where, "abstract class")
                elif isinstance(decl, Enum):
                    declare(m.name, decl.name, decl.where, "enumeration")
                    for name, _, where in decl.constants:
                        declare(m.name, name, where, f"constant of {decl.name}")
                else:
                    declare(m.name, decl.name, decl.where, "interface")
                    for suffix in ("_Proxy", "_ProxyComponent"):
                        declare(m.name, decl.name + suffix, decl.where, f"proxy class of {decl.name}")


def check_components(descriptions):
    """A component id is described once across all descriptions: the proxy table and the information
    registry would each keep a different one."""
    ids = {}
    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if isinstance(decl, Interface):
                    iid = decl.attrs["id"]
                    if iid in ids:
                        raise decl.where.error(f"component id {iid} of {decl.qualified} is already "
                                               f"{ids[iid].qualified}'s (at {ids[iid].where})")
                    ids[iid] = decl


def check_extern_agreement(descriptions):
    """A hand-written type declared extern in several descriptions is one type: they agree on its version and
    on whether its constructor draws a fresh value, since only one of the declarations is kept."""
    first = {}
    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if not getattr(decl, "extern", False):
                    continue
                seen = first.setdefault(decl.qualified, decl)
                for key in ("version", "fresh", "own_form"):
                    if seen.attr(key) != decl.attr(key):
                        raise decl.where.error(f"extern {decl.qualified} differs in {key!r} from its declaration "
                                               f"at {seen.where}")


def check_include_cycles(catalogue):
    """Descriptions that use each other's types in a ring would include each other's headers."""
    edges = {}
    for using, used in catalogue.includes:
        edges.setdefault(using, []).append(used)
    state = {}

    def visit(unit, path):
        state[unit] = "open"
        for used in sorted(edges.get(unit, ())):
            if state.get(used) == "open":
                ring = path[path.index(used):] + [unit, used] if used in path else [unit, used]
                raise catalogue.includes[(unit, used)].error(
                    "descriptions use each other's types in a ring: " + " -> ".join(ring))
            if used not in state:
                visit(used, path + [unit])
        state[unit] = "done"

    for unit in sorted(edges):
        if unit not in state:
            visit(unit, [])


# The constant groups of xidl/load_constants.h, and the unit's own work an initialiser may end with.
CONSTANT_GROUPS = ("CA", "KD", "ET", "FN", "GT", "NF", "TS", "RN", "U1", "ZV", "U6", "AS", "AE")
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
    has = {"types": any((isinstance(d, Struct) and not d.extern) or isinstance(d, polymorphic.Polymorphic)
                        for m in description.modules for d in m.decls) or
                    any(m.field_traits or m.struct_field_traits for m in description.modules),
           "registration": any(isinstance(d, Interface) for m in description.modules for d in m.decls)}
    for work, needed in has.items():
        if needed and work not in done:
            raise description.initialisers[0].where.error(f"no load_constants initialiser does the {work!r} work")
        if not needed and work in done:
            raise done[work].error(f"the unit has no {work!r} work")


def check_struct_field_traits(module):
    """A structure's own field-trait table names a structure of its module and fields of that structure."""
    structs = {d.name: d for d in module.decls if isinstance(d, Struct) and not d.extern}
    for owner, table in module.struct_field_traits.items():
        where = module.struct_field_traits_where[owner]
        struct = structs.get(owner)
        if struct is None:
            raise where.error(f"field traits for {owner}: no structure {owner} in module {module.name}")
        names = {f.name for f in struct.fields}
        for key in table:
            if key not in names:
                raise where.error(f"field traits for {owner} name {key!r}, which is no field of {owner}")


def check(descriptions, root=None, components=None):
    """Checks the descriptions read in one run, together; components is the component table's path."""
    catalogue = Catalogue(descriptions)
    check_components(descriptions)
    for d in descriptions:
        # The file name becomes generated file names and a C++ namespace of the description's field traits.
        unit = os.path.splitext(os.path.basename(d.path))[0]
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", unit) or "__" in unit:
            raise DescriptionError(d.path, 1, f"a description's file name is letters, digits and single "
                                              f"underscores, not {unit!r}")
        check_bespoke(d, root)
        check_initialisers(d)
        check_field_traits(d)
        for m in d.modules:
            check_struct_field_traits(m)
    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if isinstance(decl, Interface):
                    check_interface(decl, catalogue)
                elif isinstance(decl, Enum):
                    check_enum(decl)
                elif isinstance(decl, Struct) and not decl.extern:
                    check_struct(decl, catalogue)
                    polymorphic.check_member(decl, catalogue, resolve_type)
                    check_layout(decl)
    for d in descriptions:
        for m in d.modules:
            for decl in m.decls:
                if isinstance(decl, polymorphic.Polymorphic):
                    polymorphic.check_family(decl, catalogue, resolve_type)
    check_scopes(descriptions)
    check_extern_agreement(descriptions)
    check_include_cycles(catalogue)
    if components is not None:
        check_component_table(components, catalogue)
    return catalogue


# The columns of a component table row.
TABLE_COLUMNS = ("id", "interface", "version", "methods", "creator", "flags", "oldest", "reserved", "record",
                 "line", "tag", "location")
_TABLE_INTEGERS = ("id", "version", "methods", "flags", "oldest", "reserved", "line", "tag")


def read_component_table(path):
    """The component table, tab-separated, "#" lines are comments. Returns {id: (row, where)}, a row being
    {column: value} of every one of TABLE_COLUMNS."""
    from .diag import Where
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = Where(path, number)
            cells = line.split("\t")
            if len(cells) != len(TABLE_COLUMNS):
                raise where.error(f"a component row is {', '.join(TABLE_COLUMNS)}: {len(cells)} tab-separated "
                                  "cells")
            row = dict(zip(TABLE_COLUMNS, cells))
            try:
                for key in _TABLE_INTEGERS:
                    row[key] = int(row[key], 0)
                first, second = row["record"].split(":")
                row["record"] = (int(first), int(second))
            except ValueError:
                raise where.error("a component row's numbers are integers and its method record is "
                                  "first:second") from None
            iid = row["id"]
            if iid in rows:
                raise where.error(f"component {iid} is listed twice (first at line {rows[iid][1].line})")
            rows[iid] = (row, where)
    return rows


def described_row(iface):
    """The component table row a described interface needs."""
    info = iface.attr("info", {"line": 0, "tag": 0})
    return {"id": iface.attrs["id"], "interface": iface.qualified, "version": iface.attrs["version"],
            "methods": len(iface.methods), "creator": f"{iface.module.name}::Create{iface.name}ProxyComponent",
            "flags": iface.attr("flags", 0), "oldest": iface.attr("oldest", 1), "reserved": iface.attr("reserved", 0),
            "record": tuple(iface.attr("methodinfo", (0, 2))), "line": info["line"], "tag": info["tag"],
            "location": iface.module.source}


def row_text(row):
    shown = dict(row, tag=f"0x{row['tag']:016X}", record=f"{row['record'][0]}:{row['record'][1]}")
    return "\t".join(str(shown[key]) for key in TABLE_COLUMNS)


def check_component_table(path, catalogue):
    """Every described component has its row in the table, the row says what the description says, and every
    row's component is described."""
    rows = read_component_table(path)
    described_ids = {iface.attrs["id"] for iface in catalogue.interfaces.values()}
    for iid, (row, where) in rows.items():
        if iid not in described_ids:
            raise where.error(f"component {iid} ({row['interface']}) has a row but no description")
    for iface in catalogue.interfaces.values():
        iid = iface.attrs["id"]
        described = described_row(iface)
        if iid not in rows:
            raise iface.where.error(f"component {iid} ({iface.qualified}) has no row in {path}; its row is:\n"
                                    f"{row_text(described)}")
        row, where = rows[iid]
        for key in TABLE_COLUMNS:
            if row[key] != described[key]:
                shown = (lambda v: f"0x{v:X}") if key == "tag" else (lambda v: v)
                raise iface.where.error(f"component {iid}: the description's {key} is {shown(described[key])}, "
                                        f"the table's ({where}) {shown(row[key])}")


# The check-in offers exactly this many types; the order file lists every one of them.
ORDER_LENGTH = 635
_TYPE_NAME = re.compile(r"[A-Za-z0-9]+(?:::[A-Za-z0-9]+){1,3}")


class OrderRow:
    """One line of the check-in order and the described type it names."""

    def __init__(self, position, name, version, decl, where):
        self.position = position
        self.name = name
        self.version = version
        self.decl = decl
        self.where = where


def check_order(path, catalogue, length=ORDER_LENGTH):
    """The check-in order: "position name version" per line, positions 1 to `length` in turn, each name
    once, each a described type with a writer and the order's module version."""
    from .diag import Where
    seen = {}
    order = []
    # A structure whose "Is" trait names another type (its wire name) is checked in under that name.
    wired = {d.wire_name: d for d in catalogue.types.values()
             if isinstance(d, Struct) and not d.extern and d.wire_name != d.qualified}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            where = Where(path, number)
            if len(words) != 3 or not words[0].isdigit() or not words[2].isdigit():
                raise where.error("expected 'position name version'")
            position, name, version = int(words[0]), words[1], int(words[2])
            if position != len(order) + 1:
                raise where.error(f"position {position} follows position {len(order)}")
            if not _TYPE_NAME.fullmatch(name):
                raise where.error(f"{name} is not a qualified type name")
            if name in seen:
                raise where.error(f"{name} is listed twice (first at line {seen[name]})")
            if version == 0:
                raise where.error(f"module version of {name} is 0")
            decl = catalogue.types.get(name) or wired.get(name)
            if decl is None:
                raise where.error(f"{name} is described nowhere, so it has no factory")
            if not isinstance(decl, Struct):
                raise where.error(f"{name} is described as an enumeration, not a structure")
            if not decl.extern and not decl.attr("write"):
                raise where.error(f"{name} has no writer, so it has no factory ({decl.where})")
            if decl.extern and not decl.attr("writer"):
                raise where.error(f"extern {name} names no writer, so it has no factory ({decl.where})")
            if decl.version != version:
                raise where.error(f"{name} is described with module version {decl.version} ({decl.where}), "
                                  f"the order gives {version}")
            seen[name] = number
            order.append(OrderRow(position, name, version, decl, where))
    if len(order) != length:
        raise Where(path, 0).error(f"the order lists {len(order)} types, not {length}")
    return order
