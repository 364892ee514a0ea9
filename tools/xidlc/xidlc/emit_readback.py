"""Writes, beside each method's sample call, the read-back of its reply: the method called with its
in-arguments filled and its out-arguments at their defaults, then every out-argument that a reply is read
into written again as a reply holds it. With the element names of those out-arguments in the table, a test
can change a valid reply (reorder, drop or spoil elements) and compare what each out-argument read by its
written form, for every method without knowing its types."""
from .emit import HEADER, cpp_type, ident, stem
from .model import Interface
from .polymorphic import Polymorphic

TABLE = "samples/read_back.cpp"


def read_outs(m):
    """The (position, parameter) pairs a reply is read into."""
    return [(n, p) for n, p in enumerate(m.params) if p.reply_seen]


def read_back_name(unit_stem, i, m):
    return f"ReadBack_{unit_stem}_{ident(i.qualified)}_{m.name}"


def read_back_function(unit, i, m):
    """Defined in the description's sample unit, where the fillers of its arguments are declared."""
    outs = dict(read_outs(m))
    lines = [f"Common::Error {read_back_name(unit.stem, i, m)}(ComponentManagement::Component& component, "
             f"Serialization::Serializer&{' serializer' if outs else ''}) {{\n",
             f"  auto* api = ::Xidl::Sample::Reach<::{i.qualified}>(component);\n",
             "  if (!api) return ::Xidl::Sample::NotReached();\n"]
    for n, p in enumerate(m.params):
        lines.append(f"  {cpp_type(p.type)} a{n}{{}};\n")
        if n in outs:
            continue  # out-arguments start at their defaults, so a value read is told from one kept
        if unit.secret(p):
            lines.append(f"  ::Xidl::Sample::FillSecret(a{n});\n")
        else:
            lines.append(f"  ::Xidl::Sample::Fill(a{n}, ::Xidl::Sample::kDepth);\n")
    args = ", ".join(f"a{n}" for n in range(len(m.params)))
    lines.append(f"  const Common::Error result = api->{m.name}({args});\n")
    for n, p in outs.items():
        lines.append(f'  ::Xidl::Sample::WriteOut(serializer, "{p.wire}", {p.mode}u, a{n});\n')
    lines.append("  return result;\n}\n\n")
    return "".join(lines)


def emit_table(descriptions):
    """The read-backs of every described method, in the order of component ids and ordinals, as the sample
    calls are."""
    rows = sorted(((decl.attrs["id"], m.ordinal, stem(d), decl, m) for d in descriptions for mod in d.modules
                   for decl in mod.decls if isinstance(decl, Interface) for m in decl.methods),
                  key=lambda r: (r[0], r[1]))
    out = [HEADER, '#include "xidl/sample_read_back.h"\n\nnamespace Xidl::Samples {\n\n']
    out += [f"Common::Error {read_back_name(s, i, m)}(ComponentManagement::Component&, Serialization::Serializer&);\n"
            for _, _, s, i, m in rows]
    out.append("\n}  // namespace Xidl::Samples\n\nnamespace Xidl::Sample {\n\nnamespace {\n\n")
    for n, (_, _, _, _, m) in enumerate(rows):
        names = "".join(f'"{p.wire}", ' for _, p in read_outs(m))
        out.append(f"const char* const kOutArguments{n}[] = {{{names}nullptr}};\n")
    out.append("\nconst ReadBack kReadBacks[] = {\n")
    for n, (iid, ordinal, s, i, m) in enumerate(rows):
        out.append(f"    {{{iid}, {ordinal}, &Samples::{read_back_name(s, i, m)}, kOutArguments{n}}},\n")
    if not rows:
        out.append("    {0, 0, nullptr, nullptr},  // no interface is described yet\n")
    out.append("};\n\n")
    families = envelopes(descriptions)
    out.append("const PolymorphicEnvelope kEnvelopes[] = {\n")
    out += [f'    {{"{e}", "{t}", "{u}"}},\n' for e, t, u in families]
    if not families:
        out.append("    {nullptr, nullptr, nullptr},  // no polymorphic family is described yet\n")
    out.append(f"}};\n\n}}  // namespace\n\nstd::span<const ReadBack> ReadBacks() {{ "
               f"return std::span<const ReadBack>(kReadBacks, {len(rows)}); }}\n\n"
               f"std::span<const PolymorphicEnvelope> PolymorphicEnvelopes() {{ "
               f"return std::span<const PolymorphicEnvelope>(kEnvelopes, {len(families)}); }}\n\n"
               "}  // namespace Xidl::Sample\n")
    return "".join(out)


def envelopes(descriptions):
    """Per polymorphic family: its envelope's element, the tag's element, and the content of a tag no class of
    it has (an enumeration tag holds its own element, whose number names no constant)."""
    found = []
    for d in descriptions:
        for mod in d.modules:
            for decl in mod.decls:
                if isinstance(decl, Polymorphic) and not decl.extern:
                    tags = [t for _, class_tags, _ in decl.tagged for t in class_tags]
                    unknown = str(max(tags, default=0) + 1)
                    enum = getattr(getattr(decl, "tag_type", None), "decl", None)
                    if enum is not None:
                        unknown = f"<{enum.name}>{unknown}</{enum.name}>"
                    found.append((decl.attr("element"), decl.attr("tag_element"), unknown))
    return found
