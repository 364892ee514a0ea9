"""Default values of fields beyond a plain literal: a set optional (`= 2`) or an empty one (`= null`), a nested value with some of its
members changed (`= {PeriodType = 1, Value = 30}`), and a GUID drawn anew on every construction
(`= fresh`). Checked against the field's type, and spelled as the C++ member initialiser."""
from .kinds import OPTIONALS
from .model import Enum, Struct

FRESH = "fresh"


NULL = "null"


def is_null(lit):
    """An optional that starts empty (the default of an optional anyway; a nested value's member may need it)."""
    return lit is not None and lit.kind == "name" and lit.value == NULL


def is_fresh(lit):
    return lit is not None and lit.kind == "name" and lit.value == FRESH


def check_value(ref, lit, what, scalar_check, resolve):
    """Whether `lit` can default a value of type `ref`; scalar_check(kind_ref, lit, what) judges plain
    literals of builtin kinds, resolve(field, struct) resolves a nested structure's field types."""
    if ref.decl is not None:
        if isinstance(ref.decl, Enum):
            if lit.kind != "name" or lit.value not in {c[0] for c in ref.decl.constants}:
                raise lit.where.error(f"default of {what} is not a constant of {ref.decl.qualified}")
            return
        if lit.kind != "fields" or not isinstance(ref.decl, Struct) or ref.decl.extern:
            raise lit.where.error(f"structure field {what} takes its defaults from its type, or changes some "
                                  "of its members with {Member = value, ...}")
        fields = {f.name: f for f in ref.decl.fields}
        named = set()
        for name, value, where in lit.value:
            member = fields.get(name)
            if member is None:
                raise where.error(f"{ref.decl.qualified} has no member {name}")
            if name in named:
                raise where.error(f"member {name} of {what} is given twice")
            named.add(name)
            resolve(member, ref.decl)
            check_value(member.type, value, f"{what}.{name}", scalar_check, resolve)
        return
    if lit.kind == "fields":
        raise lit.where.error(f"only a structure field takes {{Member = value, ...}}, not {what} ({ref})")
    if ref.builtin.name in OPTIONALS:
        if not is_null(lit):
            check_value(ref.args[0], lit, what, scalar_check, resolve)
        return
    if is_fresh(lit):
        if ref.builtin.name != "guid":
            raise lit.where.error(f"only a guid field can be drawn fresh, not {what} ({ref})")
        return
    scalar_check(ref, lit, what)


def cpp_value(ref, lit, cpp_type, cpp_plain):
    """The C++ expression of the default; cpp_plain(ref, lit) spells plain literals."""
    if is_fresh(lit):
        return "[] { ::Common::Guid g; ::Common::GenerateGuid(g, 0); return g; }()"
    if lit.kind == "fields":
        members = {f.name: f for f in ref.decl.fields}
        sets = "".join(f" v.{name} = {cpp_value(members[name].type, value, cpp_type, cpp_plain)};"
                       for name, value, _ in lit.value)
        return f"[] {{ {cpp_type(ref)} v{{}};{sets} return v; }}()"
    if ref.builtin is not None and ref.builtin.name in OPTIONALS:
        if is_null(lit):
            return f"{cpp_type(ref)}()"
        return f"{cpp_type(ref)}({cpp_value(ref.args[0], lit, cpp_type, cpp_plain)})"
    return cpp_plain(ref, lit)
